// Capacities, block positions and the working storage of one analysis.
#ifndef TORVEX_ANALYSIS_STORAGE_H
#define TORVEX_ANALYSIS_STORAGE_H

#include "torvex.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvex_internal {

constexpr int kMaxVar = TORVEX_MAX_VAR;  // variable flags, ICTL positions 10..29
constexpr int kMaxObs = TORVEX_MAX_OBS;  // observation flags, ICTL positions 30..129
constexpr int kMaxN = TORVEX_MAX_SEL;    // selected variables
constexpr int kLd = 10;                  // row capacity of every matrix handed to the solver
constexpr int kLdX = kMaxVar;            // row capacity of XSEL
static_assert(kLd >= kMaxN, "solver matrices must hold every selected variable");
static_assert(kLdX >= kMaxN, "XSEL must hold every selected variable");

// Positions in ICTL and RES, counted from 0.
constexpr int kIctlNvar = TORVEX_ICTL_NVAR, kIctlNobs = TORVEX_ICTL_NOBS;
constexpr int kIctlStatus = TORVEX_ICTL_STATUS;
constexpr int kIctlVarFlag = TORVEX_ICTL_VARFLAG, kIctlObsFlag = TORVEX_ICTL_OBSFLAG;
constexpr int kResMean = TORVEX_RES_MEAN, kResVar = TORVEX_RES_VAR;
constexpr int kResEigval = TORVEX_RES_EIGVAL, kResProp = TORVEX_RES_PROP;
constexpr int kResLoad = TORVEX_RES_LOAD, kResVec = TORVEX_RES_VEC;
static_assert(kIctlVarFlag + kMaxVar == kIctlObsFlag, "variable flags end where observation flags begin");
static_assert(kIctlObsFlag + kMaxObs == TORVEX_ICTL_SIZE, "ICTL holds every flag");
static_assert(kResVec + kMaxN * kMaxN == TORVEX_RES_SIZE, "RES ends with the last eigenvector");
static_assert(kResLoad + kMaxN * kMaxN == kResVec, "loadings end where eigenvectors begin");
static_assert(kMaxVar * kMaxObs == TORVEX_DAT_SIZE, "DAT holds every value");

constexpr int kRejected = TORVEX_REJECTED;

// A value for RES, rounded to single precision. Every NaN is stored as the one NaN 0xffc00000,
// the default NaN of x86: which of two NaN operands an instruction passes on depends on the
// operand order the compiler chose, so NaN signs and payloads would otherwise differ between
// builds (x86-64 and i686) of the same arithmetic.
inline float to_res(double x) {
    if (x == x) return static_cast<float>(x);
    const std::uint32_t nan_bits = 0xffc00000u;
    float f;
    std::memcpy(&f, &nan_bits, sizeof f);
    return f;
}

#if defined(__SSE2__)
// Both lanes of v for RES at at(0..1), each as to_res gives it (the conversion of two doubles
// rounds each as the conversion of one does).
inline void to_res(float* at, __m128d v) {
    const __m128 nan = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xffc00000u)));
    const __m128 unordered = _mm_castpd_ps(_mm_cmpunord_pd(v, v));
    const __m128 is_nan = _mm_shuffle_ps(unordered, unordered, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 f = _mm_or_ps(_mm_and_ps(is_nan, nan), _mm_andnot_ps(is_nan, _mm_cvtpd_ps(v)));
    _mm_storel_pi(reinterpret_cast<__m64*>(at), f);
}
#endif

// Everything one call works on. Each step writes the leading block it uses before anything
// reads it, so an instance is never cleared.
struct Storage {
    std::int32_t varFlags[kMaxVar];
    std::int32_t obsFlags[kMaxObs];
    float XSEL[kLdX * kMaxObs];  // (p, j): selected variable p at selected observation j
    double XMEAN[kMaxN];
    double COV[kLd * kMaxN];
    double COR[kLd * kMaxN];
    // arguments of the solver
    double A[kLd * kMaxN];
    double WK1[kLd * 7];
    int WK2[kMaxN];
    double E[kMaxN];
    double V[kLd * kMaxN];
};

}  // namespace torvex_internal

#endif
