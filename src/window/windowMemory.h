#pragma once

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace WindowMemory {

// How the window's process keeps freed memory; set first thing in main, by
// the app and by the benches that stand in for its window.
inline void prepareProcess()
{
#ifdef __GLIBC__
    // One memory pool for every thread: the painting threads of the software
    // scene graph would each keep megabytes of their own for the whole run.
    mallopt(M_ARENA_MAX, 1);
    // A buffer of 4 MiB or more (an image body of up to 8 MiB on its way to
    // a decoder) is mapped for itself and given back when freed: left to
    // itself the allocator raises this bound to the largest buffer freed and
    // keeps such buffers, so a page of large bodies held the window at over
    // twice an ordinary page's peak.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

} // namespace WindowMemory
