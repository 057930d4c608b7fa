#include "estimates.h"
#include "phases.h"
#include "steered_search.h"
#include "tree_search.h"

#include <algorithm>
#include <cmath>

namespace torvex_internal {

namespace {

// bisect, its play steered by the given estimates of all N eigenvalues in descending order, or by
// the solver's own where there are none; *held tells whether the play held.
double bisect_core(int N, int LDA, int M, double EPS, double* WK1, double* E_, const double* given, bool* held) {
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> d = wk1.col(kD), e = wk1.col(kE), e2 = wk1.col(kE2);
    const int n = N;
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};

    const double norm = tridiagonal_norm(n, d, e);
    const double tol = EPS * norm;
    const double tau = closeness_tolerance(norm, tol);
    for (int i = 1; i <= n - 1; ++i) e2(i) = e(i) * e(i);

    const double F = M > 0 ? norm : -norm;  // outer end, shared by all searches
    for (int j = 1; j <= mabs; ++j) E(j) = -F;
    if (held != nullptr) *held = false;
    // A play needs estimates, a tolerance that ends every search within kMaxLevels halvings, and
    // no trial point near overflow or underflow.
    double u[kMaxEstimated];
    bool estimated = false;
    if (n <= kMaxEstimated && norm > kPlayNormMin && norm < kPlayNormMax && tol >= kPlayTolMin * norm) {
        if (given != nullptr) std::copy(given, given + n, u);
        estimated = given != nullptr || estimate_eigenvalues(n, d, e2, norm, u);
    }
    if (estimated) {
        double est[kMaxEstimated];
        for (int k = 0; k < n; ++k) est[k] = M > 0 ? u[k] : u[n - 1 - k];
        if (steered_search(n, M, tol, d, e2, E, F, est)) {
            if (held != nullptr) *held = true;
            return tau;
        }
        for (int j = 1; j <= mabs; ++j) E(j) = -F;
    }
    tree_search(n, M, tol, d, e2, E, F);
    return tau;
}

}  // namespace

TORVEX_ALIGN_STACK double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E) {
    return bisect_core(N, LDA, M, EPS, WK1, E, nullptr, nullptr);
}

TORVEX_ALIGN_STACK double bisect_steered(int N, int LDA, int M, double EPS, double* WK1, double* E,
                                         const double* estimates, bool* held) {
    return bisect_core(N, LDA, M, EPS, WK1, E, estimates, held);
}

}  // namespace torvex_internal
