#!/bin/sh
# A host example against the C one: same-report.sh REFERENCE_PROGRAM -- COMMAND [ARGUMENT...]
# Runs REFERENCE_PROGRAM (examples/worked_example.c, built natively) and COMMAND; the standard
# output of COMMAND must be the same bytes once a Windows line end (CR LF) reads as LF, and it
# must exit with 0. Both print the report of the worked example.
set -u
reference=$1
[ "$2" = "--" ] || { echo "usage: same-report.sh REFERENCE_PROGRAM -- COMMAND..." >&2; exit 2; }
shift 2
tmp=$(mktemp -d) || exit 2
trap 'rm -rf "$tmp"' EXIT
"$reference" > "$tmp/expected" || { echo "FAIL: the reference program exited with $?"; exit 1; }
[ -s "$tmp/expected" ] || { echo "FAIL: the reference program printed nothing"; exit 1; }
"$@" > "$tmp/raw"
code=$?
tr -d '\r' < "$tmp/raw" > "$tmp/actual"
cat "$tmp/actual"
[ "$code" = 0 ] || { echo "FAIL: exit status $code"; exit 1; }
diff -u "$tmp/expected" "$tmp/actual" || { echo "FAIL: the report differs from the C example's"; exit 1; }
echo "ok: the same report as the C example"
