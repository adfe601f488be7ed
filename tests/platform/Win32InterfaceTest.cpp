// The backend interface tests on the Win32 backend, under Wine on a virtual display.

#include "tests/platform/BackendInterfaceTests.h"
#include "tests/platform/Win32Harness.h"

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, BackendInterfaceTest, Win32Harness);
