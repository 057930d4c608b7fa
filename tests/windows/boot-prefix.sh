#!/bin/sh
# Creates the Wine prefix of the test build on first use: boot-prefix.sh WINE_RUN PREFIX
# A prefix that exists is left as it is (Wine updates it by itself when Wine changes).
set -eu
run=$1 prefix=$2
if [ -f "$prefix/system.reg" ] && [ -d "$prefix/drive_c/windows/system32" ]; then
  echo "wine prefix $prefix exists"
  exit 0
fi
rm -rf "$prefix"
start=$(date +%s)
"$run" wineboot --init
# wineboot returns before the registry is on disk: wait for the prefix's server to finish.
WINEPREFIX=$prefix wineserver -w
[ -f "$prefix/system.reg" ] || { echo "wineboot did not create $prefix" >&2; exit 1; }
echo "wine prefix $prefix created in $(( $(date +%s) - start )) s"
