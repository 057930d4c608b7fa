#!/bin/sh
# Compile the README's C example against the header and the shared object, run it and compare
# its output with the lines the README shows under it.
#   readme_example.sh README.md include-dir library-dir C-compiler work-dir
set -eu
readme=$1 inc=$2 libdir=$3 cc=$4 work=$5
mkdir -p "$work"
awk '/^```c$/{f=1;next} /^```$/{if(f){exit}} f' "$readme" > "$work/example.c"
awk '/^```sh$/{n++} n==2 && /^component /' "$readme" > "$work/expected.txt"
test -s "$work/example.c" && test -s "$work/expected.txt"
"$cc" -std=c99 -Wall -Werror "$work/example.c" -I"$inc" -L"$libdir" -ltorvex -o "$work/example"
LD_LIBRARY_PATH="$libdir" "$work/example" > "$work/actual.txt"
diff -u "$work/expected.txt" "$work/actual.txt"
