# What both MinGW-w64 cross builds share; cmake/mingw-i686.cmake and cmake/mingw-x86_64.cmake set
# TORVEX_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR, then include this file.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TORVEX_MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TORVEX_MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${TORVEX_MINGW_TRIPLE}-windres)

# Headers and libraries come from the toolchain's sysroot only; programs from the build host.
# TORVEX_MINGW_HEADER_ROOT adds a root for header-only packages that Debian installs for the build
# host only (CLI11, nlohmann-json: torvex-pca.exe); nothing compiled is taken from there.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVEX_MINGW_TRIPLE} ${TORVEX_MINGW_HEADER_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
