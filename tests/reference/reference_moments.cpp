/*
 * Copies the variable and observation selection from ICTL into the working storage. It then
 * gathers the selected cells of DAT and computes their means, covariances and correlations in
 * double, sending means and variances to RES as float.
 */
#include "colmajor.h"
#include "reference_moments.h"

#include <cmath>
#include <cstddef>

namespace torvex_reference {

using namespace torvex_internal;

// Only a flag equal to 1 selects; n and m receive the selected counts.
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
    const Mat<float> x{w.XSEL, kLdX, kMaxObs};
    const Vec<double> mean{w.XMEAN, kMaxN};
    const Mat<double> cov{w.COV, kLd, kMaxN}, cor{w.COR, kLd, kMaxN};

    int p = 0;
    for (int v = 1; v <= NVAR; ++v) {
        if (w.varFlags[v - 1] != 1) continue;
        ++p;
        int j = 0;
        // Each variable's NOBS values lie contiguous in DAT, and its selected observations fill
        // row p of XSEL in order.
        const float* column = DAT + static_cast<std::ptrdiff_t>(NOBS) * (v - 1);
        for (int o = 1; o <= NOBS; ++o)
            if (w.obsFlags[o - 1] == 1) x(p, ++j) = column[o - 1];
    }

    for (p = 1; p <= n; ++p) {
        double s = 0.0;
        for (int j = 1; j <= m; ++j) s += static_cast<double>(x(p, j));
        mean(p) = s / m;
        RES[kResMean + p - 1] = static_cast<float>(mean(p));
    }

    for (int q = 1; q <= n; ++q) {
        for (p = q; p <= n; ++p) {
            double s = 0.0;
            for (int j = 1; j <= m; ++j) s += static_cast<double>(x(p, j)) * static_cast<double>(x(q, j));
            // Population covariance, the mean of products less the product of means, dividing by
            // m: values 1, 2, 3 give 14/3 - 4 = 2/3.
            cov(p, q) = s / m - mean(p) * mean(q);
            cov(q, p) = cov(p, q);
        }
    }
    for (p = 1; p <= n; ++p) RES[kResVar + p - 1] = static_cast<float>(cov(p, p));

    for (int q = 1; q <= n; ++q) {
        // The diagonal is set to exactly 1, and off-diagonal entries divide by the square root of
        // both variances.
        cor(q, q) = 1.0;
        for (p = q + 1; p <= n; ++p) {
            cor(p, q) = cov(p, q) / std::sqrt(cov(p, p) * cov(q, q));
            cor(q, p) = cor(p, q);
        }
    }
}

}  // namespace torvex_reference
