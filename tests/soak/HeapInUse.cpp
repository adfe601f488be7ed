/*
 * Sanitizer builds replace malloc, so the figure comes from the sanitizer's own counter there and
 * from glibc's mallinfo2 otherwise.
 */
#include "tests/soak/HeapInUse.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELLICOR_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELLICOR_SANITIZER_HEAP 1
#endif
#endif

#ifdef VELLICOR_SANITIZER_HEAP
// The sanitizers' allocator interface (GCC does not install its header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace vellicor::testing {

std::size_t HeapInUse() {
#ifdef VELLICOR_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // glibc serves large requests by mmap and leaves them out of uordblks, so both are added.
    return info.uordblks + info.hblkhd;
#endif
}

}  // namespace vellicor::testing
