// The backend interface tests on the Qt backend (offscreen platform).

#include "tests/platform/BackendInterfaceTests.h"
#include "tests/platform/QtHarness.h"

INSTANTIATE_TYPED_TEST_SUITE_P(Qt, BackendInterfaceTest, QtHarness);
