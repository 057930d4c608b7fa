#include "components.h"

#include "colmajor.h"
#include "eigrs.h"
#include "order_two.h"
#include "packets.h"
#include "phases.h"

#include <cmath>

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

void store_components(const Storage& w, int n, float* RES) {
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
