// Linked into every program of the sanitizer build: libraries loaded at run
// time stay mapped until the process ends, so the leak check at exit can
// still name the code that allocated. (The OpenGL driver is unloaded when
// the window's display closes, and its allocations would show up as
// anonymous frames that no suppression can match.)
#include <dlfcn.h>

extern "C" int dlclose(void*) noexcept
{
    return 0;
}
