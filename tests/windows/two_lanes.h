/*
 * two_lanes.h - included ahead of every source of the two-lane build of the 64-bit DLL
 * (run-tests.sh): the processor check that picks the four-lane (AVX) moments answers "no", as
 * on a processor without AVX, so the replay under Wine runs the two-lane path there too.
 */
#define __builtin_cpu_supports(feature) 0
