# Cross build for 64-bit ARM Linux, a target without SSE2, run under qemu's user-mode emulator:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# ctest runs every test program through qemu-aarch64 (CMAKE_CROSSCOMPILING_EMULATOR), so no binfmt
# registration is needed. The compiler is clang with Debian's aarch64 cross libraries
# (libstdc++-12-dev-arm64-cross): Debian's GCC cross compiler cannot be installed beside g++-multilib.
# The top-level CMakeLists adds -ffp-contract=off, which matters here: aarch64 compilers fuse a
# multiplication and an addition into one rounding by default.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(TORVEX_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TORVEX_CROSS_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TORVEX_CROSS_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${TORVEX_CROSS_TRIPLE})

# Libraries from the target's tree only; header-only packages (Eigen) and programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TORVEX_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
