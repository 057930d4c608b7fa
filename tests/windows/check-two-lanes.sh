#!/bin/sh
# The two-lane build of the 64-bit DLL: check-two-lanes.sh OBJDUMP TORVEX_DLL TWO_LANE_DLL
#   torvex.dll holds the four-lane (AVX) moments, which it takes under Wine on a processor that
#   has AVX; the build with the processor check fixed to "no" holds no instruction on a ymm
#   register, so its replay runs the two-lane path that processors without AVX take.
set -u
objdump=$1 wide=$2 narrow=$3
w=$("$objdump" -d "$wide" | grep -c '%ymm')
n=$("$objdump" -d "$narrow" | grep -c '%ymm')
echo "instructions on ymm registers: $w in $wide, $n in $narrow"
[ "$w" -gt 0 ] && [ "$n" -eq 0 ]
