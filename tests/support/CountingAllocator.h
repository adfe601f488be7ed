#pragma once
// For an executable of its own that must show a path allocates nothing: linking
// CountingAllocator.cpp replaces the global operator new, which then counts every allocation.

#include <cstddef>

std::size_t AllocationsSoFar();
