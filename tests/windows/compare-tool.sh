#!/bin/sh
# torvex-pca.exe under Wine against the Linux torvex-pca, byte for byte:
#   compare-tool.sh WINE_RUN TOOL_EXE TORVEX_DLL NATIVE_TOOL EXAMPLES_DIR WORK_DIR
# Each case runs both programs in WORK_DIR on the same arguments (and standard input); standard
# output and standard error must be the same bytes once the Windows line ends (CR LF) are read as
# LF, the exit status the same, and a plot the same file exactly.
set -u
run=$1 exe=$2 dll=$3 native=$4 examples=$5 work=$6
rm -rf "$work" && mkdir -p "$work/bin" || exit 1
cp "$exe" "$dll" "$work/bin/" && cp "$examples/usarrests.csv" "$examples/mtcars.csv" "$work/" || exit 1
# a constant variable (NaN in the results, warnings on standard error)
printf 'a,b,c\n1,2,5\n2,2,6\n3,2,8\n4,2,7\n' > "$work/constant.csv"
cd "$work" || exit 1
win="bin/$(basename "$exe")"

# name | arguments | standard input (a file of WORK_DIR, or empty)
cases='text|usarrests.csv|
json|--format json usarrests.csv|
csv|--format csv --vars mpg,cyl,disp,hp,wt,qsec mtcars.csv|
variables by number, rows by name and range|--vars 1,3-4 --obs Alabama,10-20 usarrests.csv|
standard input|--vars 1,2 --format json -|usarrests.csv
one variable (refused, error record)|--vars 1 usarrests.csv|
constant variable (warnings)|constant.csv|
selection of variable 0 (bad usage)|--vars 0 usarrests.csv|
missing file|nosuch.csv|
plot|--vars mpg,cyl,disp,hp,wt,qsec --plot PLOT.svg mtcars.csv|'

lf() { tr -d '\r' < "$1" > "$1.lf"; }
echo "$cases" | while IFS='|' read -r name args input; do
  [ -n "$input" ] || input=/dev/null
  n_args=$(echo "$args" | sed 's/PLOT/native/') w_args=$(echo "$args" | sed 's/PLOT/windows/')
  # shellcheck disable=SC2086
  "$native" $n_args < "$input" > native.out 2> native.err; n_code=$?
  # shellcheck disable=SC2086
  "$run" "$win" $w_args < "$input" > windows.out 2> windows.err; w_code=$?
  lf windows.out; lf windows.err
  same=1
  [ "$n_code" = "$w_code" ] || { same=0; echo "  exit status $w_code, Linux $n_code"; }
  cmp -s native.out windows.out.lf || { same=0; echo "  standard output differs:"; diff native.out windows.out.lf | head -8; }
  cmp -s native.err windows.err.lf || { same=0; echo "  standard error differs:"; diff native.err windows.err.lf | head -8; }
  if [ "$args" != "$n_args" ]; then
    cmp -s native.svg windows.svg || { same=0; echo "  the SVG files differ"; }
    grep -q '</svg>' windows.svg || { same=0; echo "  no SVG written"; }
  fi
  [ -s native.out ] || [ -s native.err ] || { same=0; echo "  the Linux program printed nothing"; }
  if [ $same = 1 ]; then echo "ok: $name (exit $n_code, $(wc -c < native.out) + $(wc -c < native.err) bytes)"
  else echo "FAIL: $name"; fi
done > results.txt
cat results.txt
passed=$(grep -c '^ok:' results.txt) failed=$(grep -c '^FAIL:' results.txt)
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -eq "$(echo "$cases" | wc -l)" ]
