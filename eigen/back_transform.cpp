#include "colmajor.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

void back_transform(const double* A, int N, int LDA, int MV, double tau, double* WK1,
                    const double* E_, double* V_) {
    const int n = N;
    const int mv = MV < 0 ? -MV : MV;
    const Mat<const double> a{A, LDA, n};
    const Vec<double> h = Mat<double>{WK1, LDA, 6}.col(kE);
    const Vec<const double> E{E_, mv};
    const Mat<double> v{V_, LDA, mv};

    // Q = P_1 ... P_(N-2); H_j recovered from e(j) and the first element of u_j
    for (int j = 1; j <= n - 2; ++j) h(j) = 0.0 - h(j) * a(j + 1, j);
    // Each vector meets the reflectors in the same order, last first; the vectors do not depend
    // on one another, so one reflector is applied to all of them before the next.
    for (int j = n - 2; j >= 1; --j) {
        if (h(j) == 0.0) continue;
        for (int k = 1; k <= mv; ++k) {
            const Vec<double> x = v.col(k);
            double s = 0.0;
            for (int i = j + 1; i <= n; ++i) s += a(i, j) * x(i);
            const double f = s / h(j);
            for (int i = j + 1; i <= n; ++i) x(i) = x(i) - f * a(i, j);
        }
    }

    // largest component (the first of equal magnitude) becomes 1; found by selection, as which
    // component wins is a coin toss for the branch predictor
    for (int k = 1; k <= mv; ++k) {
        const Vec<double> x = v.col(k);
        int imax = 1;
        double big = std::fabs(x(1));
        for (int i = 2; i <= n; ++i) {
            const double size = std::fabs(x(i));
            const bool larger = size > big;
            big = larger ? size : big;
            imax = larger ? i : imax;
        }
        const double rho = 1.0 / x(imax);
        for (int i = 1; i <= n; ++i) x(i) = x(i) * rho;
    }
    if (MV < 0) return;

    // unit length; modified Gram-Schmidt within runs of coinciding eigenvalues
    int L = 1;  // first column of the current run
    for (int p = 1;; ++p) {
        const Vec<double> x = v.col(p);
        double sigma = 0.0;
        for (int i = 1; i <= n; ++i) sigma += x(i) * x(i);
        const double f = sigma != 0.0 ? std::sqrt(1.0 / sigma) : 0.0;
        for (int i = 1; i <= n; ++i) x(i) = f * x(i);
        if (p == mv) return;

        const int qc = p + 1;
        if (std::fabs(E(qc) - E(p)) < tau) {
            const Vec<double> y = v.col(qc);
            for (int rc = L; rc <= p; ++rc) {
                const Vec<double> z = v.col(rc);
                double delta = 0.0;
                for (int i = 1; i <= n; ++i) delta += z(i) * y(i);
                for (int i = 1; i <= n; ++i) y(i) = y(i) - delta * z(i);
            }
        } else {
            L = qc;
        }
    }
}

}  // namespace torvex_internal
