/*
 * Reduces the symmetric matrix in the lower triangle of A to tridiagonal form by Householder
 * reflections, column by column. Each reflector vector is left under the diagonal of A, and the
 * diagonal and subdiagonal go to WK1's kD and kE columns.
 */
#include "colmajor.h"
#include "phases.h"
#include "reference.h"

#include <cmath>

namespace torvex_reference {

using namespace torvex_internal;

void tridiagonalise(double* A, int N, int LDA, double* WK1) {
    const Mat<double> a{A, LDA, N};
    const Mat<double> wk1{WK1, LDA, 6};
    // p and q share e's storage from k+1 on, above the entries already final; q overwrites p in
    // place.
    const Vec<double> e = wk1.col(kE), p = e, q = e;
    const int n = N;

    for (int k = 1; k <= n - 2; ++k) {
        double s = 0.0;
        for (int i = k + 1; i <= n; ++i) s += a(i, k) * a(i, k);
        // The column is already reduced, so it gets no reflection.
        if (s == 0.0) {
            e(k) = 0.0;
            continue;
        }
        const double sigma = std::sqrt(s);
        const double f = a(k + 1, k);
        // alpha takes the sign of f so that f + alpha cannot cancel; h is then half of u·u.
        const double alpha = f < 0.0 ? -sigma : sigma;
        const double h = s + alpha * f;
        const double rho = 1.0 / h;
        e(k) = -alpha;
        a(k + 1, k) = f + alpha;
        const Vec<double> u{&a(1, k), LDA};

        for (int j = k + 1; j <= n; ++j) {
            double t = 0.0;
            for (int i = k + 1; i <= j; ++i) t += a(j, i) * u(i);
            for (int i = j + 1; i <= n; ++i) t += a(i, j) * u(i);
            p(j) = t * rho;
        }
        double up = 0.0;
        for (int i = k + 1; i <= n; ++i) up += u(i) * p(i);
        const double K = (rho * 0.5) * up;
        for (int i = k + 1; i <= n; ++i) q(i) = p(i) - K * u(i);

        for (int j = k + 1; j <= n; ++j)
            for (int i = j; i <= n; ++i) a(i, j) = (a(i, j) - u(i) * q(j)) - q(i) * u(j);
    }

    e(n - 1) = a(n, n - 1);
    const Vec<double> d = wk1.col(kD);
    for (int i = 1; i <= n; ++i) d(i) = a(i, i);
}

}  // namespace torvex_reference
