// The bytes the program has allocated and not yet freed, from the allocator in use (the
// sanitizer's or glibc's), for checks that memory stays flat over a long run.
#pragma once

#include <cstddef>

namespace vellicor::testing {

std::size_t HeapInUse();

}  // namespace vellicor::testing
