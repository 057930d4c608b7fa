#include "moments.h"

#include "colmajor.h"

#include <cassert>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TORVEX_WIDE_PATH 1  // four lanes where the processor has them, chosen at run time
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

// Stores S(p, q0) from s0 and S(p, q0 + 1) from s1 (when two), p = q..n, into sum(p, q).
void store_cross(int q0, int n, int nc, const __m128d* s0, const __m128d* s1, Mat<double> sum) {
    const bool two = q0 + 1 <= n;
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

// Stores the row sums of rows 1..n from the nc pairs at a.
void store_rows(int n, int nc, const __m128d* a, double* s) {
    for (int c = 0; c < nc; ++c) {
        alignas(16) double v[2];
        _mm_store_pd(v, a[c]);
        s[2 * c] = v[0];
        if (2 * c + 1 < n) s[2 * c + 1] = v[1];
    }
}

// Two column pairs (qa with NA pairs of rows, qb with NB; the second column of a pair only when
// two_a, two_b) and the row sums of NM pairs of rows in one pass. In a pair the last row of an
// odd n stands alone (last_single). x points at XSEL.
template <int NA, int NB, int NM>
void tiles(const float* x, int qa, int qb, int m, bool two_a, bool two_b, bool last_single, __m128d* out) {
    __m128d a[2 * NA + 2 * NB + NM];
    for (__m128d& v : a) v = _mm_setzero_pd();
    for (int j = 0; j < m; ++j) {
        const float* col = x + static_cast<std::ptrdiff_t>(kLdX) * j;
        const float* ca = col + (qa - 1);
        const __m128d a0 = _mm_set1_pd(static_cast<double>(ca[0]));
        const __m128d a1 = _mm_set1_pd(static_cast<double>(ca[two_a ? 1 : 0]));
        for (int c = 0; c < NA; ++c) {
            const __m128d xp = c == NA - 1 && last_single ? single(ca + 2 * c) : pair(ca + 2 * c);
            a[2 * c] = _mm_add_pd(a[2 * c], _mm_mul_pd(xp, a0));
            a[2 * c + 1] = _mm_add_pd(a[2 * c + 1], _mm_mul_pd(xp, a1));
        }
        if (NB > 0) {
            const float* cb = col + (qb - 1);
            const __m128d b0 = _mm_set1_pd(static_cast<double>(cb[0]));
            const __m128d b1 = _mm_set1_pd(static_cast<double>(cb[two_b ? 1 : 0]));
            for (int c = 0; c < NB; ++c) {
                const __m128d xp = c == NB - 1 && last_single ? single(cb + 2 * c) : pair(cb + 2 * c);
                a[2 * NA + 2 * c] = _mm_add_pd(a[2 * NA + 2 * c], _mm_mul_pd(xp, b0));
                a[2 * NA + 2 * c + 1] = _mm_add_pd(a[2 * NA + 2 * c + 1], _mm_mul_pd(xp, b1));
            }
        }
        for (int c = 0; c < NM; ++c) {
            const __m128d xp = c == NM - 1 && last_single ? single(col + 2 * c) : pair(col + 2 * c);
            a[2 * NA + 2 * NB + c] = _mm_add_pd(a[2 * NA + 2 * NB + c], xp);
        }
    }
    for (int c = 0; c < 2 * NA + 2 * NB + NM; ++c) out[c] = a[c];
}

// Observation o of the first kRows selected variables into a column of XSEL (to) and into v,
// whose lanes beyond kRows are 0.
template <int kRows>
inline void gather_one(const float* const* c, int o, float* to, float* v) {
    for (int p = 0; p < 4; ++p) v[p] = p < kRows ? c[p][o] : 0.0f;
    for (int p = 0; p < kRows; ++p) to[p] = v[p];
}

// tiles for n <= 4 in one pass, each value widened once, with the gather into XSEL folded in:
// the sums wait on their additions, and the loads and stores of the gather fill those waits.
// Rows 1..2 (kFour: 1..4) of observation j in pairs, the columns broadcast from the pairs.
// kFull: the last pair holds two rows (n even); else its second lane is 0. Its sums, in the
// order of tiles<1, 0, 1> or tiles<2, 1, 2>, are the same doubles, a product x(p) x(q) being
// x(q) x(p).
template <bool kFour, bool kFull>
void gather_tiles_small(const float* const* column, const int* obs, int m, float* XSEL, __m128d* out) {
    constexpr int kSums = kFour ? 8 : 3;
    constexpr int kRows = kFour ? (kFull ? 4 : 3) : (kFull ? 2 : 1);
    const float* c[kRows];
    for (int p = 0; p < kRows; ++p) c[p] = column[p];
    __m128d a[kSums];
    for (__m128d& v : a) v = _mm_setzero_pd();
    for (int j = 0; j < m; ++j) {
        float v[4];
        gather_one<kRows>(c, obs[j], XSEL + static_cast<std::ptrdiff_t>(kLdX) * j, v);
        const __m128d x1 = _mm_set1_pd(static_cast<double>(v[0]));
        const __m128d x2 = kFull || kFour ? _mm_set1_pd(static_cast<double>(v[1])) : x1;
        const __m128d p12 = kFull || kFour ? _mm_unpacklo_pd(x1, x2) : _mm_move_sd(_mm_setzero_pd(), x1);
        if (kFour) {
            const __m128d x3 = _mm_set1_pd(static_cast<double>(v[2]));
            const __m128d x4 = kFull ? _mm_set1_pd(static_cast<double>(v[3])) : x3;
            const __m128d p34 = kFull ? _mm_unpacklo_pd(x3, x4) : _mm_move_sd(_mm_setzero_pd(), x3);
            a[0] = _mm_add_pd(a[0], _mm_mul_pd(p12, x1));
            a[1] = _mm_add_pd(a[1], _mm_mul_pd(p12, x2));
            a[2] = _mm_add_pd(a[2], _mm_mul_pd(p34, x1));
            a[3] = _mm_add_pd(a[3], _mm_mul_pd(p34, x2));
            a[4] = _mm_add_pd(a[4], _mm_mul_pd(p34, x3));
            a[5] = _mm_add_pd(a[5], _mm_mul_pd(p34, x4));
            a[6] = _mm_add_pd(a[6], p12);
            a[7] = _mm_add_pd(a[7], p34);
        } else {
            a[0] = _mm_add_pd(a[0], _mm_mul_pd(p12, x1));
            a[1] = _mm_add_pd(a[1], _mm_mul_pd(p12, x2));
            a[2] = _mm_add_pd(a[2], p12);
        }
    }
    for (int c2 = 0; c2 < kSums; ++c2) out[c2] = a[c2];
}

// XSEL, the row sums and the cross products of n = 1..4 selected rows.
void gather_sums_small(int n, const float* const* column, const int* obs, int m, float* XSEL, double* msum,
                       Mat<double> sum) {
    __m128d out[8];
    const int nm = (n + 1) / 2;
    switch (n) {
        case 1: gather_tiles_small<false, false>(column, obs, m, XSEL, out); break;
        case 2: gather_tiles_small<false, true>(column, obs, m, XSEL, out); break;
        case 3: gather_tiles_small<true, false>(column, obs, m, XSEL, out); break;
        default: gather_tiles_small<true, true>(column, obs, m, XSEL, out); break;
    }
    if (n <= 2) {
        store_cross(1, n, 1, out, out + 1, sum);
        store_rows(n, nm, out + 2, msum);
    } else {
        const __m128d s0[2] = {out[0], out[2]}, s1[2] = {out[1], out[3]};
        store_cross(1, n, 2, s0, s1, sum);
        store_cross(3, n, 1, out + 4, out + 5, sum);
        store_rows(n, nm, out + 6, msum);
    }
}

// All row sums and cross products of n = 1..10 rows in as few passes as the registers allow: the
// column pairs two by two, the first with the last, and the row sums with the pair in the
// middle, so that one pass serves up to four rows, two up to eight and three up to ten, where
// one pass per column pair would take up to six. A pass holds at most fourteen sums.
void sums_fused(int n, const Storage& w, int m, double* msum, Mat<double> sum) {
    const bool odd = n % 2 == 1;
    const int nm = (n + 1) / 2;
    const int last = odd ? n : n - 1;  // the last column pair starts here
    __m128d out[16];
    auto store = [&](int qa, int na, int qb, int nb, int with_rows) {
        __m128d s0[5], s1[5];
        for (int c = 0; c < na; ++c) s0[c] = out[2 * c], s1[c] = out[2 * c + 1];
        store_cross(qa, n, na, s0, s1, sum);
        if (nb > 0) {
            for (int c = 0; c < nb; ++c) s0[c] = out[2 * na + 2 * c], s1[c] = out[2 * na + 2 * c + 1];
            store_cross(qb, n, nb, s0, s1, sum);
        }
        if (with_rows) store_rows(n, nm, out + 2 * na + 2 * nb, msum);
    };
    const float* x = w.XSEL;
    if (n <= 2) {  // columns 1 (and 2) with the row sums
        tiles<1, 0, 1>(x, 1, 0, m, n == 2, false, odd, out);
        store(1, 1, 0, 0, 1);
    } else if (n <= 4) {  // 1 and 2 with 3 (and 4) and the row sums
        tiles<2, 1, 2>(x, 1, 3, m, true, n == 4, odd, out);
        store(1, 2, 3, 1, 1);
    } else if (n <= 6) {  // 1 and 2 with the last pair; 3 and 4 with the row sums
        tiles<3, 1, 0>(x, 1, last, m, true, !odd, odd, out);
        store(1, 3, last, 1, 0);
        tiles<2, 0, 3>(x, 3, 0, m, true, false, odd, out);
        store(3, 2, 0, 0, 1);
    } else if (n <= 8) {  // 1 with 7; 3 with 5 and the row sums
        tiles<4, 1, 0>(x, 1, last, m, true, !odd, odd, out);
        store(1, 4, last, 1, 0);
        tiles<3, 2, 4>(x, 3, 5, m, true, true, odd, out);
        store(3, 3, 5, 2, 1);
    } else {  // 1 with 9; 3 with 7; 5 with the row sums
        tiles<5, 1, 0>(x, 1, last, m, true, !odd, odd, out);
        store(1, 5, last, 1, 0);
        tiles<4, 2, 0>(x, 3, 7, m, true, true, odd, out);
        store(3, 4, 7, 2, 0);
        tiles<3, 0, 5>(x, 5, 0, m, true, false, odd, out);
        store(5, 3, 0, 0, 1);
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


#if defined(TORVEX_WIDE_PATH)

// The same sums four rows at a time. The selected values are first widened into XD, column j
// holding x(1..12, j) with rows beyond n zero, so that a vector may start at any row.
constexpr int kLdXD = 12;
static_assert(kLdXD >= kMaxN + 2, "a vector of four from an odd row below n stays inside a column");

// S(p, q) for q = qa, qa + 1 and p = qa..qa + 4 NA - 1 into out[0..2 NA), and likewise for qb and
// NB into out[2 NA..2 NA + 2 NB); with means, then the row sums of rows qa..qa + 4 NA - 1 (qa = 1).
// Two column pairs share a loop so that enough independent sums run side by side.
template <int NA, int NB, bool kMeans>
__attribute__((target("avx"))) void tile_wide(const double* xa, const double* xb, int m, __m256d* out) {
    constexpr int kSums = 2 * NA + 2 * NB + (kMeans ? NA : 0);
    __m256d a[kSums];
    for (int c = 0; c < kSums; ++c) a[c] = _mm256_setzero_pd();
    for (int j = 0; j < m; ++j) {
        const double* ca = xa + kLdXD * j;
        const __m256d qa0 = _mm256_broadcast_sd(ca), qa1 = _mm256_broadcast_sd(ca + 1);
        for (int c = 0; c < NA; ++c) {
            const __m256d xp = _mm256_loadu_pd(ca + 4 * c);
            a[2 * c] = _mm256_add_pd(a[2 * c], _mm256_mul_pd(xp, qa0));
            a[2 * c + 1] = _mm256_add_pd(a[2 * c + 1], _mm256_mul_pd(xp, qa1));
            if (kMeans) a[2 * NA + 2 * NB + c] = _mm256_add_pd(a[2 * NA + 2 * NB + c], xp);
        }
        if (NB > 0) {
            const double* cb = xb + kLdXD * j;
            const __m256d qb0 = _mm256_broadcast_sd(cb), qb1 = _mm256_broadcast_sd(cb + 1);
            for (int c = 0; c < NB; ++c) {
                const __m256d xp = _mm256_loadu_pd(cb + 4 * c);
                a[2 * NA + 2 * c] = _mm256_add_pd(a[2 * NA + 2 * c], _mm256_mul_pd(xp, qb0));
                a[2 * NA + 2 * c + 1] = _mm256_add_pd(a[2 * NA + 2 * c + 1], _mm256_mul_pd(xp, qb1));
            }
        }
    }
    for (int c = 0; c < kSums; ++c) out[c] = a[c];
}

// Stores S(p, q0) and S(p, q0 + 1), p = q0..n, from the NV vector pairs at s.
__attribute__((target("avx"))) void store_pair(const __m256d* s, int nv, int q0, int n, Mat<double> sum) {
    alignas(32) double v0[12], v1[12];
    for (int c = 0; c < nv; ++c) {
        _mm256_store_pd(v0 + 4 * c, s[2 * c]);
        _mm256_store_pd(v1 + 4 * c, s[2 * c + 1]);
    }
    for (int p = q0; p <= n; ++p) sum(p, q0) = v0[p - q0];
    for (int p = q0 + 1; p <= n; ++p) sum(p, q0 + 1) = v1[p - q0];
}

__attribute__((target("avx"))) void sums_wide(int n, const Storage& w, int m, double* msum, Mat<double> sum) {
    if (n == 0) return;
    alignas(32) double xd[kLdXD * kMaxObs];
    const __m128i lanes = _mm_setr_epi32(0, 1, 2, 3);
    for (int j = 0; j < m; ++j) {
        const float* col = w.XSEL + static_cast<std::ptrdiff_t>(kLdX) * j;
        for (int g = 0; g < kLdXD / 4; ++g) {  // rows 4g+1..4g+4, those beyond n read as 0
            const __m128i mask = _mm_cmpgt_epi32(_mm_set1_epi32(n - 4 * g), lanes);
            _mm256_store_pd(xd + kLdXD * j + 4 * g, _mm256_cvtps_pd(_mm_maskload_ps(col + 4 * g, mask)));
        }
    }
    auto nv = [n](int q0) { return (n - q0 + 4) / 4; };  // vectors of four rows from q0 down to n
    __m256d s[12] = {};

    // columns 1 and 2 with the row sums
    switch (nv(1)) {
        case 1: tile_wide<1, 0, true>(xd, xd, m, s); break;
        case 2: tile_wide<2, 0, true>(xd, xd, m, s); break;
        default: tile_wide<3, 0, true>(xd, xd, m, s); break;
    }
    {
        const int k = nv(1);
        alignas(32) double v[12];
        for (int c = 0; c < k; ++c) _mm256_store_pd(v + 4 * c, s[2 * k + c]);
        for (int p = 1; p <= n; ++p) msum[p - 1] = v[p - 1];
        store_pair(s, k, 1, n, sum);
    }
    // the other column pairs two by two, the first with the last
    int lo = 3, hi = n % 2 == 1 ? n : n - 1;
    while (lo <= hi) {
        const int ka = nv(lo), kb = lo < hi ? nv(hi) : 0;
        const double* xa = xd + (lo - 1);
        const double* xb = xd + (hi - 1);
        switch (ka * 4 + kb) {
            case 4: tile_wide<1, 0, false>(xa, xb, m, s); break;
            case 5: tile_wide<1, 1, false>(xa, xb, m, s); break;
            case 6: tile_wide<1, 2, false>(xa, xb, m, s); break;
            case 8: tile_wide<2, 0, false>(xa, xb, m, s); break;
            case 9: tile_wide<2, 1, false>(xa, xb, m, s); break;
            default: tile_wide<2, 2, false>(xa, xb, m, s); break;
        }
        store_pair(s, ka, lo, n, sum);
        if (kb > 0) store_pair(s + 2 * ka, kb, hi, n, sum);
        lo += 2;
        hi -= 2;
    }
}

// gather_sums_small for n = 3 or 4 in four lanes: rows 1..4 of observation j form one vector
// (row 4 zero for n = 3), and S(p, q) for q = 1..n is that vector times x(q), broadcast from it.
template <bool kFull>
__attribute__((target("avx2"))) void gather_tiles_four(const float* const* column, const int* obs, int m,
                                                         float* XSEL, __m256d* out) {
    constexpr int kRows = kFull ? 4 : 3;
    const float* c[kRows];
    for (int p = 0; p < kRows; ++p) c[p] = column[p];
    __m256d a[kRows + 1];
    for (__m256d& v : a) v = _mm256_setzero_pd();
    for (int j = 0; j < m; ++j) {
        float v[4];
        gather_one<kRows>(c, obs[j], XSEL + static_cast<std::ptrdiff_t>(kLdX) * j, v);
        const __m256d x = _mm256_cvtps_pd(_mm_setr_ps(v[0], v[1], v[2], v[3]));
        a[0] = _mm256_add_pd(a[0], _mm256_mul_pd(x, _mm256_permute4x64_pd(x, 0x00)));
        a[1] = _mm256_add_pd(a[1], _mm256_mul_pd(x, _mm256_permute4x64_pd(x, 0x55)));
        a[2] = _mm256_add_pd(a[2], _mm256_mul_pd(x, _mm256_permute4x64_pd(x, 0xaa)));
        if (kFull) a[3] = _mm256_add_pd(a[3], _mm256_mul_pd(x, _mm256_permute4x64_pd(x, 0xff)));
        a[kRows] = _mm256_add_pd(a[kRows], x);
    }
    for (int q = 0; q <= kRows; ++q) out[q] = a[q];
}

__attribute__((target("avx2"))) void gather_sums_four(int n, const float* const* column, const int* obs, int m,
                                                        float* XSEL, double* msum, Mat<double> sum) {
    __m256d out[5];
    if (n == 4) gather_tiles_four<true>(column, obs, m, XSEL, out);
    else gather_tiles_four<false>(column, obs, m, XSEL, out);
    alignas(32) double v[4];
    for (int q = 1; q <= n; ++q) {
        _mm256_store_pd(v, out[q - 1]);
        for (int p = q; p <= n; ++p) sum(p, q) = v[p - 1];
    }
    _mm256_store_pd(v, out[n]);
    for (int p = 1; p <= n; ++p) msum[p - 1] = v[p - 1];
}

#endif
// XSEL(p, j) = value of selected variable p at selected observation j, column by column.
template <int N>
void gather(const float* const* column, const int* obs, int m, float* XSEL) {
    const float* c[N];
    for (int p = 0; p < N; ++p) c[p] = column[p];
    for (int j = 0; j < m; ++j) {
        const int o = obs[j];
        float* to = XSEL + static_cast<std::ptrdiff_t>(kLdX) * j;
        for (int p = 0; p < N; ++p) to[p] = c[p][o];
    }
}

// From the row sums s and the raw cross products in the lower triangle of COV, the means, the
// covariances and the correlations, for order kN (or n when kN is 0).
template <int kN>
void finish(int n_, int m, const double* s, Storage& w, float* RES) {
    const int n = kN > 0 ? kN : n_;
    const Vec<double> mean{w.XMEAN, kMaxN};
    const Mat<double> cov{w.COV, kLd, kMaxN}, cor{w.COR, kLd, kMaxN};
    for (int p = 1; p <= n; ++p) {
        mean(p) = s[p - 1] / m;
        RES[kResMean + p - 1] = to_res(mean(p));
    }
    // the raw cross products are in the lower triangle of COV; both triangles from the same sum, so COV is exactly symmetric
    for (int q = 1; q <= n; ++q) {
        for (int p = q; p <= n; ++p) {
            cov(p, q) = cov(p, q) / m - mean(p) * mean(q);
            cov(q, p) = cov(p, q);
        }
    }
    for (int p = 1; p <= n; ++p) RES[kResVar + p - 1] = to_res(cov(p, p));

    for (int q = 1; q <= n; ++q) {
        cor(q, q) = 1.0;
        for (int p = q + 1; p <= n; ++p) {
            cor(p, q) = cov(p, q) / std::sqrt(cov(p, p) * cov(q, q));
            cor(q, p) = cor(p, q);
        }
    }
}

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

void moments(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES) {
    moments_path(DAT, NVAR, NOBS, n, m, w, RES, true);
}

TORVEX_ALIGN_STACK void moments_path(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES,
                                     bool wide) {
    assert(n <= kMaxN);
    const Mat<float> x{w.XSEL, kLdX, kMaxObs};
    const Mat<double> cov{w.COV, kLd, kMaxN};

    // gather: the selected observations and variables once, then column j of XSEL in one go
    // Both lists are written without branches on the flags: which flags select is a coin toss for
    // the branch predictor when a host analyses one subset after another. When all are selected
    // (the counts say so) the lists are just every index.
    int obs[kMaxObs];
    int msel = 0;
    if (m == NOBS) {
        for (; msel < NOBS; ++msel) obs[msel] = msel;
    } else {
        for (int o = 1; o <= NOBS; ++o) {
            obs[msel] = o - 1;
            msel += w.obsFlags[o - 1] == 1;
        }
    }
    const float* column[kMaxVar];
    int nsel = 0;
    for (int v = 1; v <= NVAR; ++v) {  // a column start only where there is a value to read (NOBS > 0)
        column[nsel] = msel > 0 ? DAT + static_cast<std::ptrdiff_t>(NOBS) * (v - 1) : DAT;
        nsel += n == NVAR || w.varFlags[v - 1] == 1;
    }
    // Each selected column is a run of at most 400 bytes, too short for the processor to take it
    // for a stream before it ends: the lines the gather will read are asked for at once.
    if (msel > 0)
        for (int p = 0; p < nsel && p < kMaxN; ++p) {
            const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(column[p] + obs[0]) & ~std::uintptr_t{63};
            const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(column[p] + obs[msel - 1]);
            for (std::uintptr_t at = first; at <= last; at += 64) __builtin_prefetch(reinterpret_cast<const void*>(at));
        }
    double s[kMaxN];
#if defined(__SSE2__)
    const bool gathered = nsel >= 1 && nsel <= 4 && nsel == n;
#if defined(TORVEX_WIDE_PATH)
    if (gathered && wide && n >= 3 && __builtin_cpu_supports("avx2"))
        gather_sums_four(n, column, obs, m, w.XSEL, s, cov);
    else
#endif
    if (gathered) gather_sums_small(n, column, obs, m, w.XSEL, s, cov);
#else
    const bool gathered = false;
#endif
    if (!gathered) switch (nsel) {
        case 1: gather<1>(column, obs, msel, w.XSEL); break;
        case 2: gather<2>(column, obs, msel, w.XSEL); break;
        case 3: gather<3>(column, obs, msel, w.XSEL); break;
        case 4: gather<4>(column, obs, msel, w.XSEL); break;
        case 5: gather<5>(column, obs, msel, w.XSEL); break;
        case 6: gather<6>(column, obs, msel, w.XSEL); break;
        case 7: gather<7>(column, obs, msel, w.XSEL); break;
        case 8: gather<8>(column, obs, msel, w.XSEL); break;
        case 9: gather<9>(column, obs, msel, w.XSEL); break;
        case 10: gather<10>(column, obs, msel, w.XSEL); break;
        default:
            for (int p = 1; p <= nsel; ++p)
                for (int j = 1; j <= msel; ++j) x(p, j) = column[p - 1][obs[j - 1]];
            break;
    }
#if !defined(TORVEX_WIDE_PATH)
    static_cast<void>(wide);  // two lanes are all there is
#endif
#if defined(TORVEX_WIDE_PATH)
    if (wide && n >= 5 && __builtin_cpu_supports("avx")) {
        sums_wide(n, w, m, s, cov);
    } else
#endif
#if defined(__SSE2__)
    if (n >= 1 && !gathered) sums_fused(n, w, m, s, cov);
#else
    {
        mean_sums(n, w, m, s);
        for (int q = 1; q <= n; q += 2) sums_from(q, n, w, m, cov);
    }
#endif
    if (n == 2) finish<2>(n, m, s, w, RES);
    else finish<0>(n, m, s, w, RES);
}

}  // namespace torvex_internal
