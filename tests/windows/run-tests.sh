#!/bin/sh
# The Windows part of the tests: run-tests.sh BUILD JOBS
# Expects the DLL of `make dll` in BUILD-win32. Builds the native case writer (BUILD-win32-cases)
# and the Windows hosts (BUILD-win32-host), then runs the tests, Wine included, with ctest.
set -eu
build=$1 jobs=${2:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
case $build in /*) ;; *) build=$root/$build ;; esac
start=$(date +%s)

cmake -S "$root/tests/windows" -B "$build-win32-cases" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build-win32-cases" -j "$jobs" --target write_cases
cmake -S "$root/tests/windows" -B "$build-win32-host" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DTORVEX_DLL_BUILD="$build-win32" -DTORVEX_CASE_WRITER="$build-win32-cases/write_cases" >/dev/null
cmake --build "$build-win32-host" -j "$jobs"
status=0
ctest --test-dir "$build-win32-host" --output-on-failure -j "$jobs" || status=$?
echo "windows tests: $(( $(date +%s) - start )) s"
exit $status
