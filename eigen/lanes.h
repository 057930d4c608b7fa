// Helpers of the SSE2 lanes shared by the solver's phases: selection, and the factor of unit length.
#ifndef TORVEX_EIGEN_LANES_H
#define TORVEX_EIGEN_LANES_H

#if defined(__SSE2__)
#include <emmintrin.h>

namespace torvex_internal {

// a where mask is all ones, b where it is all zeros, lane by lane (SSE2 has no blend instruction)
inline __m128d choose(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// The factor that gives a vector with squared length sigma unit length, lane by lane:
// sqrt(1 / sigma), and 0 where sigma = 0 (NaN stays NaN)
inline __m128d unit_factor(__m128d sigma) {
    return _mm_and_pd(_mm_cmpneq_pd(sigma, _mm_setzero_pd()), _mm_sqrt_pd(_mm_div_pd(_mm_set1_pd(1.0), sigma)));
}

}  // namespace torvex_internal

#endif
#endif
