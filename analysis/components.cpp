#include "components.h"

#include "colmajor.h"
#include "eigrs.h"
#include "order_two.h"
#include "packets.h"
#include "phases.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TORVEX_STORE_FOUR 1
#endif

namespace torvex_internal {

namespace {

// Both steps for order kN, or n when kN is 0 (for_order of phases.h): with the order fixed, the
// loops unroll and the values stay in registers.
template <int kN>
void copy_cor(Storage& w, int n_) {
    const int n = kN > 0 ? kN : n_;
    const Mat<double> cor{w.COR, kLd, kMaxN}, a{w.A, kLd, kMaxN};
    for (int q = 1; q <= n; ++q)
        for (int p = 1; p <= n; ++p) a(p, q) = cor(p, q);
}

template <int kN>
void store(const Storage& w, int n_, float* RES) {
    const int n = kN > 0 ? kN : n_;
    const Vec<const double> E{w.E, kMaxN};
    const Mat<const double> v{w.V, kLd, kMaxN};

    double total = 0.0;
    for (int k = 1; k <= n; ++k) total += E(k);
    double root[kMaxN];  // sqrt(E(k)), unclamped: a negative eigenvalue gives NaN loadings
    int k0 = 1;          // the first component not yet stored
#if defined(__SSE2__)
    // two components at a time, rows across; a last odd one below, alone
    for (; k0 + 1 <= n; k0 += 2) {
        Packet<2> values, roots;
        load<2>(values, &E(k0));
        torvex_internal::root<2>(roots, values);
        torvex_internal::store<2>(root + k0 - 1, roots);
        to_res(RES + kResEigval + k0 - 1, values);
        to_res(RES + kResProp + k0 - 1, values / total);
        for (int p = 1; p <= n; ++p) {
            const int at = (p - 1) * n + (k0 - 1);
            const Packet<2> x{v(p, k0), v(p, k0 + 1)};
            to_res(RES + kResVec + at, x);
            to_res(RES + kResLoad + at, roots * x);
        }
    }
#endif
    for (int k = k0; k <= n; ++k) {
        RES[kResEigval + k - 1] = to_res(E(k));
        RES[kResProp + k - 1] = to_res(E(k) / total);
        root[k - 1] = std::sqrt(E(k));
        for (int p = 1; p <= n; ++p) {
            const int at = (p - 1) * n + (k - 1);
            RES[kResVec + at] = to_res(v(p, k));
            RES[kResLoad + at] = to_res(root[k - 1] * v(p, k));
        }
    }
}


#if defined(TORVEX_STORE_FOUR)
// Four values for RES at at(0..3), each as to_res gives it: a double converts to a float NaN
// exactly when it is NaN, so the one NaN of RES is put in after the conversion.
TORVEX_FOUR_LANES TORVEX_KERNEL void to_res_four(float* at, __m256d v) {
    const __m128 f = _mm256_cvtpd_ps(v);
    const __m128 nan = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0xffc00000u)));
    _mm_storeu_ps(at, _mm_blendv_ps(f, nan, _mm_cmpunord_ps(f, f)));
}

// A row of four (two) components to the eigenvectors and to the loadings, at RES + kResVec + at and
// RES + kResLoad + at; roots holds the square roots of their eigenvalues.
TORVEX_FOUR_LANES TORVEX_KERNEL void put_four(float* at, __m256d roots, __m256d row) {
    to_res_four(at + kResVec, row);
    to_res_four(at + kResLoad, _mm256_mul_pd(roots, row));
}
TORVEX_KERNEL void put_two(float* at, __m128d roots, __m128d row) {
    to_res(at + kResVec, row);
    to_res(at + kResLoad, _mm_mul_pd(roots, row));
}

// store with four components at a time (AVX2), rows across: each block of four rows of V's four
// columns is turned into four rows of RES by a 4x4 transpose, a pair of rows by 128-bit unpacks, a
// last odd row from single values; two remaining components the same way in halves, and a last
// odd one alone. Every value is the same rounding of the same operands as in store.
template <int kN>
TORVEX_FOUR_LANES void store_four(const Storage& w, int n_, float* RES) {
    const int n = kN > 0 ? kN : n_;
    const double* const E = w.E;

    double total = 0.0;
    for (int k = 0; k < n; ++k) total += E[k];
    int k = 0;  // the first component not yet stored, counted from 0
    for (; k + 4 <= n; k += 4) {
        const __m256d values = _mm256_loadu_pd(E + k), roots = _mm256_sqrt_pd(values);
        to_res_four(RES + kResEigval + k, values);
        to_res_four(RES + kResProp + k, _mm256_div_pd(values, _mm256_set1_pd(total)));
        const double* const c = w.V + k * kLd;  // c[j * kLd + p]: row p + 1 of component k + j + 1
        int p = 0;
        for (; p + 4 <= n; p += 4) {
            const __m256d c0 = _mm256_loadu_pd(c + p), c1 = _mm256_loadu_pd(c + kLd + p);
            const __m256d c2 = _mm256_loadu_pd(c + 2 * kLd + p), c3 = _mm256_loadu_pd(c + 3 * kLd + p);
            const __m256d t0 = _mm256_unpacklo_pd(c0, c1), t1 = _mm256_unpackhi_pd(c0, c1);
            const __m256d t2 = _mm256_unpacklo_pd(c2, c3), t3 = _mm256_unpackhi_pd(c2, c3);
            put_four(RES + p * n + k, roots, _mm256_permute2f128_pd(t0, t2, 0x20));
            put_four(RES + (p + 1) * n + k, roots, _mm256_permute2f128_pd(t1, t3, 0x20));
            put_four(RES + (p + 2) * n + k, roots, _mm256_permute2f128_pd(t0, t2, 0x31));
            put_four(RES + (p + 3) * n + k, roots, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
        for (; p + 2 <= n; p += 2) {
            const __m128d c0 = _mm_loadu_pd(c + p), c1 = _mm_loadu_pd(c + kLd + p);
            const __m128d c2 = _mm_loadu_pd(c + 2 * kLd + p), c3 = _mm_loadu_pd(c + 3 * kLd + p);
            put_four(RES + p * n + k, roots, _mm256_set_m128d(_mm_unpacklo_pd(c2, c3), _mm_unpacklo_pd(c0, c1)));
            put_four(RES + (p + 1) * n + k, roots, _mm256_set_m128d(_mm_unpackhi_pd(c2, c3), _mm_unpackhi_pd(c0, c1)));
        }
        if (p < n) put_four(RES + p * n + k, roots, _mm256_set_pd(c[3 * kLd + p], c[2 * kLd + p], c[kLd + p], c[p]));
    }
    if (k + 2 <= n) {
        const __m128d values = _mm_loadu_pd(E + k), roots = _mm_sqrt_pd(values);
        to_res(RES + kResEigval + k, values);
        to_res(RES + kResProp + k, _mm_div_pd(values, _mm_set1_pd(total)));
        const double* const c = w.V + k * kLd;
        int p = 0;
        for (; p + 2 <= n; p += 2) {
            const __m128d c0 = _mm_loadu_pd(c + p), c1 = _mm_loadu_pd(c + kLd + p);
            put_two(RES + p * n + k, roots, _mm_unpacklo_pd(c0, c1));
            put_two(RES + (p + 1) * n + k, roots, _mm_unpackhi_pd(c0, c1));
        }
        if (p < n) put_two(RES + p * n + k, roots, _mm_set_pd(c[kLd + p], c[p]));
        k += 2;
    }
    if (k < n) {
        RES[kResEigval + k] = to_res(E[k]);
        RES[kResProp + k] = to_res(E[k] / total);
        const double root = std::sqrt(E[k]);
        for (int p = 0; p < n; ++p) {
            RES[kResVec + p * n + k] = to_res(w.V[k * kLd + p]);
            RES[kResLoad + p * n + k] = to_res(root * w.V[k * kLd + p]);
        }
    }
}
#endif

#if defined(__SSE2__)
// Order 2 from COR straight to RES: the kernels EIGRS takes for order 2 (order_two.h), on the
// arguments solve gives it (M = MV = 2), their results kept in registers and stored as store<2>
// stores them; WK1, E and V, which no host sees, are left alone.
TORVEX_ALIGN_STACK void solve_and_store_two(const Storage& w, float* RES) {
    const Mat<const double> cor{w.COR, kLd, kMaxN};
    const double a11 = cor(1, 1), a22 = cor(2, 2), g = cor(2, 1);
    const OrderTwoValues e = order_two_closed_form(a11, a22, g, 2);
    const OrderTwoVectors x = order_two_kernel(a11, a22, g, 2, e.tau, e.first, e.second);

    const double total = (0.0 + e.first) + e.second;
    const __m128d values = _mm_set_pd(e.second, e.first), root = _mm_sqrt_pd(values);
    to_res(RES + kResEigval, values);
    to_res(RES + kResProp, _mm_div_pd(values, _mm_set1_pd(total)));
    to_res(RES + kResVec, x.row1);
    to_res(RES + kResVec + 2, x.row2);
    to_res(RES + kResLoad, _mm_mul_pd(root, x.row1));
    to_res(RES + kResLoad + 2, _mm_mul_pd(root, x.row2));
}
#endif

}  // namespace

int solve(Storage& w, int n) {
    for_order(n, [&](auto order) { copy_cor<decltype(order)::value>(w, n); });
    double EPS = 1.0e-7;
    int IER = 0;
    EIGRS(w.A, n, kLd, n, n, &EPS, w.WK1, w.WK2, w.E, w.V, &IER);
    return IER;
}

void store_components(const Storage& w, int n, float* RES, [[maybe_unused]] bool wide) {
#if defined(TORVEX_STORE_FOUR)
    if (wide && n >= 4 && TORVEX_HAVE_FOUR_LANES()) {
        for_order(n, [&](auto order) { store_four<decltype(order)::value>(w, n, RES); });
        return;
    }
#endif
    if (n == 2) store<2>(w, n, RES);
    else for_order(n, [&](auto order) { store<decltype(order)::value>(w, n, RES); });
}

int solve_and_store(Storage& w, int n, float* RES) {
#if defined(__SSE2__)
    if (n == 2) {
        solve_and_store_two(w, RES);
        return 0;
    }
#endif
    const int IER = solve(w, n);
    if (IER == 0) store_components(w, n, RES);
    return IER;
}

}  // namespace torvex_internal
