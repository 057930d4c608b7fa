# Cross build for 32-bit Windows with the MinGW-w64 i686 toolchain (Debian: g++-mingw-w64-i686).
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
# The top-level CMakeLists adds -msse2 -mfpmath=sse for this processor, so the DLL computes
# with SSE2 like the 64-bit Linux build rather than with the x87 unit.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TORVEX_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TORVEX_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TORVEX_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${TORVEX_MINGW_TRIPLE}-windres)

# Headers and libraries come from the toolchain's sysroot only; programs from the build host.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVEX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
