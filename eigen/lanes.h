// The SSE2 lanes of the solver's phases.
//
// The lane rule. Every lane does exactly the operations of the scalar form it stands in for, on
// the same doubles and in the same order: sums keep their order of accumulation, a branch of the
// scalar form becomes a selection (choose) between the results of both branches, and each lane
// takes the branch of its own test. So each lane gives the scalar form's bits, and a phase gives
// the same results with SSE2 or without it. Where a lane cannot follow the scalar form (a Sturm
// term that is exactly zero skips the next term), the point is counted again by the scalar form.
// The fast paths below refer to this rule rather than restate it.
#ifndef TORVEX_EIGEN_LANES_H
#define TORVEX_EIGEN_LANES_H

namespace torvex_internal {

// Orders up to this solve and back-transform their vectors two at a time, in pairs of lanes
// (inverse_iterate, back_transform); the arrays of the pairs are sized by it.
constexpr int kPairedOrder = 16;

}  // namespace torvex_internal

#if defined(__SSE2__)
#include <emmintrin.h>

namespace torvex_internal {

// a where mask is all ones, b where it is all zeros, lane by lane (SSE2 has no blend instruction)
inline __m128d choose(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// |x| lane by lane: the sign bit cleared, as std::fabs does (NaN payloads kept)
inline __m128d magnitude(__m128d x) {
    return _mm_and_pd(x, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
}

// choose in one instruction where the processor has SSE4.1 (TORVEX_HAVE_BLEND(), x86-64): its
// blendvpd takes one cycle on a chain of dependent selections, where the three logical operations
// of choose take two. The same bits as choose for a mask of all ones or all zeros in each lane;
// elsewhere it is choose. (Under AVX the instruction would mix the encodings: choose there too.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__AVX__)
#define TORVEX_HAVE_BLEND() __builtin_cpu_supports("sse4.1")
inline __m128d blend(__m128d mask, __m128d a, __m128d b) {
    __asm__("blendvpd %2, %1, %0" : "+x"(b) : "x"(a), "Yz"(mask));
    return b;
}
#else
#define TORVEX_HAVE_BLEND() false
inline __m128d blend(__m128d mask, __m128d a, __m128d b) { return choose(mask, a, b); }
#endif

// All ones where mask is all zeros, and the other way round
inline __m128d negate_mask(__m128d mask) { return _mm_xor_pd(mask, _mm_castsi128_pd(_mm_set1_epi32(-1))); }

// The factor that gives a vector with squared length sigma unit length, lane by lane:
// sqrt(1 / sigma), and 0 where sigma = 0 (NaN stays NaN)
inline __m128d unit_factor(__m128d sigma) {
    return _mm_and_pd(_mm_cmpneq_pd(sigma, _mm_setzero_pd()), _mm_sqrt_pd(_mm_div_pd(_mm_set1_pd(1.0), sigma)));
}

}  // namespace torvex_internal

#endif
#endif
