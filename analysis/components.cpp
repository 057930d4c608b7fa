#include "components.h"

#include "colmajor.h"
#include "eigrs.h"

#include <cmath>

namespace torvex_internal {

namespace {

// Both steps for order kN, or n when kN is 0: with the order fixed, the loops unroll and the
// values stay in registers.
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
    for (int k = 1; k <= n; ++k) {
        RES[kResEigval + k - 1] = to_res(E(k));
        RES[kResProp + k - 1] = to_res(E(k) / total);
        root[k - 1] = std::sqrt(E(k));
    }
    for (int p = 1; p <= n; ++p) {
        for (int k = 1; k <= n; ++k) {
            const int at = (p - 1) * n + (k - 1);
            RES[kResVec + at] = to_res(v(p, k));
            RES[kResLoad + at] = to_res(root[k - 1] * v(p, k));
        }
    }
}

}  // namespace

int solve(Storage& w, int n) {
    if (n == 2) copy_cor<2>(w, n);
    else copy_cor<0>(w, n);
    double EPS = 1.0e-7;
    int IER = 0;
    EIGRS(w.A, n, kLd, n, n, &EPS, w.WK1, w.WK2, w.E, w.V, &IER);
    return IER;
}

void store_components(const Storage& w, int n, float* RES) {
    if (n == 2) store<2>(w, n, RES);
    else store<0>(w, n, RES);
}

}  // namespace torvex_internal
