# Cross build of the 32-bit Windows program (Windows on older plant PCs), with the i686 compilers
# of mingw-w64; everything else as in mingw-w64-posix.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELLICOR_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-posix.cmake)
# GCC 12 warns of overlapping copies inside std::string that cannot happen (its bug 105329),
# in the 32-bit build only.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
