// Selection between two pairs of lanes, the SSE2 way (no blend instruction before SSE4.1).
#ifndef TORVEX_EIGEN_LANES_H
#define TORVEX_EIGEN_LANES_H

#if defined(__SSE2__)
#include <emmintrin.h>

namespace torvex_internal {

// a where mask is all ones, b where it is all zeros, lane by lane
inline __m128d choose(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

}  // namespace torvex_internal

#endif
#endif
