/*
 * Finds |M| eigenvalues of the tridiagonal matrix in WK1 by bisection on Sturm counts, one after
 * another, and stores them in E. It returns tau, the gap under which inverse_iterate treats two
 * eigenvalues as equal.
 */
#include "colmajor.h"
#include "phases.h"
#include "reference.h"

#include <algorithm>
#include <cmath>

namespace torvex_reference {

using namespace torvex_internal;

// Counts the nonnegative pivots of T - xI, which are the eigenvalues not below x. A zero pivot
// makes the next pivot minus infinity, so that pivot goes uncounted and the recurrence restarts at
// d(j) - x.
int sturm_count(int n, const double* d_, const double* e2_, double x) {
    const Vec<const double> d{d_, n}, e2{e2_, n};
    int count = 0;
    int j = 1;
    double q = d(1) - x;
    for (;;) {
        if (q >= 0.0) ++count;
        if (q == 0.0) {
            j += 2;
            if (j > n) break;
            q = d(j) - x;
        } else {
            j += 1;
            if (j > n) break;
            q = (d(j) - x) - e2(j - 1) / q;
        }
    }
    return count;
}

double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E_, double* trials, int* ntrials) {
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> d = wk1.col(kD), e = wk1.col(kE), e2 = wk1.col(kE2);
    const int n = N;
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};

    // The largest absolute row sum bounds every eigenvalue; for example d = (2, 2), e(1) = 1 gives
    // norm 3. Needs n >= 2.
    double norm = std::fabs(d(1)) + std::fabs(e(1));
    for (int i = 2; i <= n - 1; ++i)
        norm = std::max(norm, (std::fabs(e(i - 1)) + std::fabs(d(i))) + std::fabs(e(i)));
    norm = std::max(norm, std::fabs(e(n - 1)) + std::fabs(d(n)));
    const double tol = EPS * norm;
    const double tau = std::max(1.0e-16 * norm, tol);
    for (int i = 1; i <= n - 1; ++i) e2(i) = e(i) * e(i);

    // M > 0 takes the largest eigenvalues in decreasing order, with F as the upper bound carried
    // from one pass to the next. M < 0 counts the eigenvalues below x and takes the smallest in
    // increasing order.
    double F = M > 0 ? norm : -norm;
    for (int j = 1; j <= mabs; ++j) E(j) = -F;

    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol) {
            for (;;) {
                if (x == G || x == F) break;
                if (trials != nullptr) trials[(*ntrials)++] = x;
                const int nu = sturm_count(n, &d(1), &e2(1), x);
                const int kappa = M > 0 ? nu : n - nu;
                if (kappa < i) {
                    F = x;
                } else {
                    G = x;
                    // kappa eigenvalues lie beyond x, so x is also a bound for eigenvalues
                    // i..kappa, and later passes start narrower.
                    const int last = std::min(kappa, mabs);
                    for (int j = i; j <= last; ++j) E(j) = x;
                }
                x = (G + F) * 0.5;
                if (!(std::fabs(G - F) > tol)) break;
            }
        }
        E(i) = x;
    }
    return tau;
}

}  // namespace torvex_reference
