#include "colmajor.h"
#include "phases.h"
#include "reference.h"

#include <cmath>

namespace torvex_reference {

using namespace torvex_internal;

void inverse_iterate(int N, int LDA, int MV, double tau, double* WK1, int* WK2, const double* E_, double* V_) {
    const int n = N;
    const int mv = MV < 0 ? -MV : MV;
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> e = wk1.col(kE), d = wk1.col(kD);
    const Vec<double> piv = wk1.col(kE2), q = wk1.col(kQ), r = wk1.col(kR), mul = wk1.col(kMul);
    const Vec<int> swapped{WK2, n - 1};
    const Vec<const double> E{E_, mv};
    const Mat<double> v{V_, LDA, mv};
    const double tiny = 1.0e-30;

    // q(n) = e(n) is read as Q2 when row n-1 swaps with row n, so it must be zero.
    e(n) = 0.0;
    int s = kSeed;
    for (int k = 1; k <= mv; ++k) {
        const Vec<double> x = v.col(k);
        // An eigenvalue within tau of the one before gets a pseudo-random start vector, drawn from
        // one sequence running across vectors, so the two vectors do not start identical.
        if (k >= 2 && std::fabs(E(k) - E(k - 1)) < tau) {
            for (int i = 1; i <= n; ++i) {
                s = next_state(s);
                x(i) = state_value(s);
            }
        } else {
            for (int i = 1; i <= n; ++i) x(i) = 1.0;
        }
    }
    for (int k = 1; k <= mv; ++k) {
        const Vec<double> x = v.col(k);
        const double lambda = E(k);
        for (int i = 1; i <= n; ++i) {
            q(i) = e(i);
            piv(i) = d(i) - lambda;
        }
        for (int i = 1; i <= n - 1; ++i) {
            double p = piv(i);
            const double g = e(i);
            // Partial pivoting: rows swap when the subdiagonal outweighs the pivot, so p = 1, g =
            // 3 gives m = 1/3. Each swap fills r, the second superdiagonal.
            if (std::fabs(p) >= std::fabs(g)) {
                if (p == 0.0) {
                    piv(i) = tiny;
                    p = tiny;
                }
                const double m = g / p;
                mul(i) = m;
                piv(i + 1) = piv(i + 1) - m * q(i);
                r(i) = 0.0;
                swapped(i) = 0;
            } else {
                const double m = p / g;
                mul(i) = m;
                swapped(i) = 1;
                const double D = piv(i + 1), Q1 = q(i), Q2 = q(i + 1);
                piv(i) = g;
                q(i) = D;
                r(i) = Q2;
                piv(i + 1) = Q1 - m * D;
                q(i + 1) = 0.0 - m * Q2;
            }
        }
        // A zero last pivot becomes tiny so the division stays finite.
        if (piv(n) == 0.0) piv(n) = tiny;
        x(n) = x(n) / piv(n);
        x(n - 1) = (x(n - 1) - q(n - 1) * x(n)) / piv(n - 1);
        for (int i = n - 2; i >= 1; --i) x(i) = ((x(i) - q(i) * x(i + 1)) - r(i) * x(i + 2)) / piv(i);
    }
}

}  // namespace torvex_reference
