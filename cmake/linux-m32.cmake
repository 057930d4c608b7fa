# 32-bit x86 Linux build on a 64-bit Debian machine (g++-multilib; clang works too):
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-m32.cmake
# It runs the code only a 32-bit processor takes (the x87 control word, the stack realigned at the
# entry, a 32-bit size_t) natively, so the sanitizers can watch it. SSE2 for all arithmetic, as
# on every 32-bit build (the top-level CMakeLists adds the same; the fuzz targets take it here).
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# Libraries of the i386 multiarch directory, never those of the build machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(FIND_LIBRARY_USE_LIB64_PATHS OFF)
