# Cross build for 32-bit Windows with the MinGW-w64 i686 toolchain (Debian: g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The top-level CMakeLists adds -msse2 -mfpmath=sse for this processor, so the DLL computes
# with SSE2 like the 64-bit Linux build rather than with the x87 unit.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TORVEX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
