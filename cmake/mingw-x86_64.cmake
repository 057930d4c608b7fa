# Cross build for 64-bit Windows with the MinGW-w64 x86-64 toolchain (Debian: g++-mingw-w64-x86-64).
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
# SSE2 is part of x86-64: the DLL computes exactly as the 64-bit Linux build does.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TORVEX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
