#include "moments.h"

#include "colmajor.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// A 32-bit Windows host may call with the stack aligned to 4 bytes only; the vector values
// spilled to the stack need 16.
#if defined(__i386__) && defined(_WIN32)
#define TORVEX_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define TORVEX_ALIGN_STACK
#endif

namespace torvex_internal {

namespace {

// The sums of the means and of the cross products run over the selected observations j = 1..m
// in increasing order, each from 0, as one chain per sum; what is vectorised is the set of sums
// advanced together. Column j of XSEL holds x(1..n, j) side by side, so a pair of rows p, p+1
// forms one vector, and the products of that pair with row q are two independent sums.
#if defined(__SSE2__)

// x(p, j), x(p+1, j) widened to double; single: x(p, j) and 0, for the last row of an odd n.
inline __m128d pair(const float* at) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
}
inline __m128d single(const float* at) { return _mm_cvtps_pd(_mm_load_ss(at)); }

// S(p, q) for q = q0 and q0 + 1 (when two), p = q0..q0 + 2 NC - 1 (rows beyond n left out
// through last_single: the last pair holds row p alone). x points at x(q0, 1).
template <int NC>
void cross_tile(const float* x, int m, bool two, bool last_single, __m128d* s0, __m128d* s1) {
    __m128d a0[NC], a1[NC];
    for (int c = 0; c < NC; ++c) a0[c] = a1[c] = _mm_setzero_pd();
    for (int j = 0; j < m; ++j) {
        const float* col = x + static_cast<std::ptrdiff_t>(kLdX) * j;
        const __m128d xq0 = _mm_set1_pd(static_cast<double>(col[0]));
        const __m128d xq1 = _mm_set1_pd(static_cast<double>(col[two ? 1 : 0]));
        __m128d xp[NC];
        for (int c = 0; c < NC - 1; ++c) xp[c] = pair(col + 2 * c);
        xp[NC - 1] = last_single ? single(col + 2 * (NC - 1)) : pair(col + 2 * (NC - 1));
        for (int c = 0; c < NC; ++c) a0[c] = _mm_add_pd(a0[c], _mm_mul_pd(xp[c], xq0));
        for (int c = 0; c < NC; ++c) a1[c] = _mm_add_pd(a1[c], _mm_mul_pd(xp[c], xq1));
    }
    for (int c = 0; c < NC; ++c) {
        s0[c] = a0[c];
        s1[c] = a1[c];
    }
}

// Sums of x(p, 1..m) for p = 1..2 NC (the last pair may hold one row).
template <int NC>
void row_sums(const float* x, int m, bool last_single, __m128d* s) {
    __m128d a[NC];
    for (int c = 0; c < NC; ++c) a[c] = _mm_setzero_pd();
    for (int j = 0; j < m; ++j) {
        const float* col = x + static_cast<std::ptrdiff_t>(kLdX) * j;
        for (int c = 0; c < NC - 1; ++c) a[c] = _mm_add_pd(a[c], pair(col + 2 * c));
        a[NC - 1] = _mm_add_pd(a[NC - 1], last_single ? single(col + 2 * (NC - 1)) : pair(col + 2 * (NC - 1)));
    }
    for (int c = 0; c < NC; ++c) s[c] = a[c];
}

// Stores S(p, q), p = q..n, for q = q0 (and q0 + 1 when two) into sum(p, q).
void sums_from(int q0, int n, const Storage& w, int m, Mat<double> sum) {
    const int nc = (n - q0) / 2 + 1;  // pairs of rows from q0
    const bool two = q0 + 1 <= n, last_single = (n - q0) % 2 == 0;
    const float* x = w.XSEL + (q0 - 1);
    __m128d s0[5], s1[5];
    switch (nc) {
        case 1: cross_tile<1>(x, m, two, last_single, s0, s1); break;
        case 2: cross_tile<2>(x, m, two, last_single, s0, s1); break;
        case 3: cross_tile<3>(x, m, two, last_single, s0, s1); break;
        case 4: cross_tile<4>(x, m, two, last_single, s0, s1); break;
        default: cross_tile<5>(x, m, two, last_single, s0, s1); break;
    }
    for (int c = 0; c < nc; ++c) {
        alignas(16) double v0[2], v1[2];
        _mm_store_pd(v0, s0[c]);
        _mm_store_pd(v1, s1[c]);
        const int p = q0 + 2 * c;
        sum(p, q0) = v0[0];
        if (p + 1 <= n) sum(p + 1, q0) = v0[1];
        if (two) {
            if (p > q0) sum(p, q0 + 1) = v1[0];
            if (p + 1 <= n) sum(p + 1, q0 + 1) = v1[1];
        }
    }
}

void mean_sums(int n, const Storage& w, int m, double* s) {
    const int nc = (n + 1) / 2;
    const bool last_single = n % 2 == 1;
    __m128d a[5];
    switch (nc) {
        case 1: row_sums<1>(w.XSEL, m, last_single, a); break;
        case 2: row_sums<2>(w.XSEL, m, last_single, a); break;
        case 3: row_sums<3>(w.XSEL, m, last_single, a); break;
        case 4: row_sums<4>(w.XSEL, m, last_single, a); break;
        default: row_sums<5>(w.XSEL, m, last_single, a); break;
    }
    for (int c = 0; c < nc; ++c) {
        alignas(16) double v[2];
        _mm_store_pd(v, a[c]);
        s[2 * c] = v[0];
        if (2 * c + 1 < n) s[2 * c + 1] = v[1];
    }
}

#else

void sums_from(int q0, int n, const Storage& w, int m, Mat<double> sum) {
    const Mat<const float> x{w.XSEL, kLdX, kMaxObs};
    for (int q = q0; q <= q0 + 1 && q <= n; ++q)
        for (int p = q; p <= n; ++p) {
            double s = 0.0;
            for (int j = 1; j <= m; ++j) s += static_cast<double>(x(p, j)) * static_cast<double>(x(q, j));
            sum(p, q) = s;
        }
}

void mean_sums(int n, const Storage& w, int m, double* s) {
    const Mat<const float> x{w.XSEL, kLdX, kMaxObs};
    for (int p = 1; p <= n; ++p) {
        double t = 0.0;
        for (int j = 1; j <= m; ++j) t += static_cast<double>(x(p, j));
        s[p - 1] = t;
    }
}

#endif

}  // namespace

void read_flags(const std::int32_t* ICTL, int NVAR, int NOBS, Storage& w, int* n, int* m) {
    int nsel = 0, msel = 0;
    for (int v = 1; v <= NVAR; ++v) {
        w.varFlags[v - 1] = ICTL[kIctlVarFlag + v - 1];
        if (w.varFlags[v - 1] == 1) ++nsel;
    }
    for (int o = 1; o <= NOBS; ++o) {
        w.obsFlags[o - 1] = ICTL[kIctlObsFlag + o - 1];
        if (w.obsFlags[o - 1] == 1) ++msel;
    }
    *n = nsel;
    *m = msel;
}

TORVEX_ALIGN_STACK void moments(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES) {
    const Mat<float> x{w.XSEL, kLdX, kMaxObs};
    const Vec<double> mean{w.XMEAN, kMaxN};
    const Mat<double> cov{w.COV, kLd, kMaxN}, cor{w.COR, kLd, kMaxN};

    // gather: the selected observations once, then each selected variable through that list
    int obs[kMaxObs];
    int msel = 0;
    for (int o = 1; o <= NOBS; ++o)
        if (w.obsFlags[o - 1] == 1) obs[msel++] = o - 1;
    int p = 0;
    for (int v = 1; v <= NVAR; ++v) {
        if (w.varFlags[v - 1] != 1) continue;
        ++p;
        const float* column = DAT + static_cast<std::ptrdiff_t>(NOBS) * (v - 1);
        for (int j = 1; j <= msel; ++j) x(p, j) = column[obs[j - 1]];
    }

    double s[kMaxN];
    mean_sums(n, w, m, s);
    for (p = 1; p <= n; ++p) {
        mean(p) = s[p - 1] / m;
        RES[kResMean + p - 1] = static_cast<float>(mean(p));
    }

    // raw cross products into the lower triangle of COV, two columns at a time
    for (int q = 1; q <= n; q += 2) sums_from(q, n, w, m, cov);
    // both triangles from the same sum, so COV is exactly symmetric
    for (int q = 1; q <= n; ++q) {
        for (p = q; p <= n; ++p) {
            cov(p, q) = cov(p, q) / m - mean(p) * mean(q);
            cov(q, p) = cov(p, q);
        }
    }
    for (p = 1; p <= n; ++p) RES[kResVar + p - 1] = static_cast<float>(cov(p, p));

    for (int q = 1; q <= n; ++q) {
        cor(q, q) = 1.0;
        for (p = q + 1; p <= n; ++p) {
            cor(p, q) = cov(p, q) / std::sqrt(cov(p, p) * cov(q, q));
            cor(q, p) = cor(p, q);
        }
    }
}

}  // namespace torvex_internal
