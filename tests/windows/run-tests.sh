#!/bin/sh
# The Windows part of the tests: run-tests.sh BUILD JOBS [SIZE...]   (SIZE: win32, win64; both
# when none is given)
# Expects the DLL and torvex-pca.exe of `make exe` in BUILD-win32 and those of `make exe64` in
# BUILD-win64. Builds the native case writer and torvex-pca (BUILD-win-cases) and, for each size, the Windows hosts (BUILD-SIZE-host),
# then runs the tests, Wine included, with ctest. For win64 it also builds the DLL with the
# four-lane moments left out (BUILD-win64-two-lanes), whose replay covers the two-lane path.
set -eu
build=$1 jobs=${2:-2}
shift 2 || shift $#
sizes=${*:-win32 win64}
root=$(cd "$(dirname "$0")/../.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
start=$(date +%s)

cmake -S "$root/tests/windows" -B "$build-win-cases" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build-win-cases" -j "$jobs" --target write_cases worked_example torvex-pca
status=0
for size in $sizes; do
  case $size in
    win32) toolchain=mingw-i686 extra= ;;
    win64)
      toolchain=mingw-x86_64
      # The processor check of the moments answered "no" at compile time (two_lanes.h): the
      # same sources otherwise, built as the DLL is.
      cmake -S "$root" -B "$build-win64-two-lanes" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-include $root/tests/windows/two_lanes.h" \
        -DTORVEX_BUILD_TESTS=OFF -DTORVEX_BUILD_EXAMPLES=OFF -DTORVEX_BUILD_TOOLS=OFF >/dev/null
      cmake --build "$build-win64-two-lanes" -j "$jobs" --target torvex
      extra="-DTORVEX_DLL_TWO_LANES=$build-win64-two-lanes/analysis/torvex.dll" ;;
    *) echo "run-tests.sh: unknown size $size" >&2; exit 2 ;;
  esac
  cmake -S "$root/tests/windows" -B "$build-$size-host" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/$toolchain.cmake" $extra \
    -DTORVEX_DLL_BUILD="$build-$size" -DTORVEX_CASE_WRITER="$build-win-cases/write_cases" \
    -DTORVEX_PCA_NATIVE="$build-win-cases/torvex/tools/torvex-pca/torvex-pca" \
    -DTORVEX_REPORT_NATIVE="$build-win-cases/worked_example" >/dev/null
  cmake --build "$build-$size-host" -j "$jobs"
done
# The sizes' tests side by side: most of their time is Wine starting (the prefixes, the programs).
for size in $sizes; do
  ctest --test-dir "$build-$size-host" --output-on-failure -j "$jobs" > "$build-$size-host/ctest.log" 2>&1 &
  eval "pid_$size=$!"
done
for size in $sizes; do
  eval "wait \$pid_$size" || status=$?
  cat "$build-$size-host/ctest.log"
done
echo "windows tests ($sizes): $(( $(date +%s) - start )) s"
exit $status
