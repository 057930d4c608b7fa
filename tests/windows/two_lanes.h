/*
 * two_lanes.h - included ahead of every source of the two-lane build of the 64-bit DLL
 * (run-tests.sh): the processor checks that pick the four-lane paths (AVX2 and FMA) answer "no",
 * as on a processor without them, so the replay under Wine runs the two-lane paths there too.
 */
#define __builtin_cpu_supports(feature) 0
