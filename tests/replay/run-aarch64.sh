#!/bin/sh
# The library and its tests built for 64-bit ARM Linux, a target without SSE2, and run under qemu's
# user-mode emulator: run-aarch64.sh BUILD JOBS
#   BUILD-aarch64-gtest  GoogleTest built from Debian's sources (/usr/src/googletest) for the target
#   BUILD-aarch64-cases  the native case writer (tests/windows) and the cases it wrote
#   BUILD-aarch64        the cross build: every test, and the replay of the native cases
set -eu
build=$1 jobs=${2:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
toolchain=$root/cmake/aarch64-linux-gnu.cmake
start=$(date +%s)

gtest=$build-aarch64-gtest
if [ ! -f "$gtest/prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$gtest/prefix" -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
  cmake --build "$gtest" -j "$jobs" >/dev/null
  cmake --install "$gtest" >/dev/null
fi

cases=$build-aarch64-cases
cmake -S "$root/tests/windows" -B "$cases" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$cases" -j "$jobs" --target write_cases >/dev/null
"$cases/write_cases" "$cases/native-cases.bin" > "$cases/native-cases.txt"

cmake -S "$root" -B "$build-aarch64" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DTORVEX_WERROR=ON -DTORVEX_BUILD_TOOLS=OFF -DGTest_DIR="$gtest/prefix/lib/cmake/GTest" \
  -DTORVEX_NATIVE_CASES="$cases/native-cases.bin" >/dev/null
cmake --build "$build-aarch64" -j "$jobs"
# Fused multiply-adds would round once where the native build rounds twice: none in the library.
fused=$(aarch64-linux-gnu-objdump -d "$build-aarch64/analysis/libtorvex.so" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' || true)
echo "fused multiply-adds in libtorvex.so for aarch64: $fused"
status=0
[ "$fused" -eq 0 ] || status=1
# The estimates that steer the bisection are built for SSE2 only (eigen/estimates.cpp); elsewhere
# the bisection runs unsteered, to the same bits (the replay shows it), and the tests of the
# estimates themselves skip.
ctest --test-dir "$build-aarch64" --output-on-failure -j "$jobs" || status=$?
echo "aarch64 tests: $(( $(date +%s) - start )) s"
exit $status
