#include "components.h"

#include "colmajor.h"
#include "eigrs.h"

#include <cmath>

namespace torvex_internal {

int solve(Storage& w, int n) {
    const Mat<double> cor{w.COR, kLd, kMaxN}, a{w.A, kLd, kMaxN};
    for (int q = 1; q <= n; ++q)
        for (int p = 1; p <= n; ++p) a(p, q) = cor(p, q);
    double EPS = 1.0e-7;
    int IER = 0;
    EIGRS(w.A, n, kLd, n, n, &EPS, w.WK1, w.WK2, w.E, w.V, &IER);
    return IER;
}

void store_components(const Storage& w, int n, float* RES) {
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

}  // namespace torvex_internal
