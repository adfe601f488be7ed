# Cross build of the native Windows program on Debian with MinGW-w64 (package mingw-w64).
# The -posix compilers: the -win32 thread model has no std::thread. The runtime is linked
# statically, so the executables need no DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
# 64-bit unless mingw-w64-i686-posix.cmake chose the 32-bit compilers.
if(NOT DEFINED VELLICOR_MINGW_PREFIX)
    set(CMAKE_SYSTEM_PROCESSOR x86_64)
    set(VELLICOR_MINGW_PREFIX x86_64-w64-mingw32)
endif()
set(CMAKE_C_COMPILER ${VELLICOR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELLICOR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELLICOR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELLICOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test executables run under Wine (gtest_discover_tests and ctest use the emulator).
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
