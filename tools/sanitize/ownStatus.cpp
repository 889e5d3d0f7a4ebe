// Linked into every program of the sanitizer build. LeakSanitizer checks for
// leaks once the program's own exit handlers have run, and when its tracer
// crashes there the process ends with the sanitizers' status: the program's
// own is lost. So the status it exits with is written down first, to
// $NUVREL_TEST_STATUS_DIR/status.<program>.<process id> (tests/isolate.sh
// sets the folder), where isolate.sh finds a failure of the program's own.
// The runtime registers its check before any constructor of the program
// runs, and exit handlers run in reverse order: this one comes before it.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void recordStatus(int status, void*)
{
    const char* folder = std::getenv("NUVREL_TEST_STATUS_DIR");
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (!folder || !*folder || length <= 0)
        return;
    const std::string path(exe, std::size_t(length));
    const std::string file = std::string(folder) + "/status." + path.substr(path.rfind('/') + 1) + "."
        + std::to_string(getpid());
    if (FILE* out = std::fopen(file.c_str(), "w")) {
        std::fprintf(out, "%d\n", status);
        std::fclose(out);
    }
}

struct OwnStatus
{
    OwnStatus()
    {
        if (std::getenv("NUVREL_TEST_STATUS_DIR"))
            on_exit(recordStatus, nullptr);
    }
};

const OwnStatus ownStatus;

} // namespace
