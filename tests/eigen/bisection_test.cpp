// Eigenvalues of a tridiagonal T by bisection: exact figures, the zero-term rule of the Sturm
// count, and accuracy against a full-precision solver.
#include "data/matrix_kinds.h"
#include "data/test_util.h"
#include "estimates.h"
#include "phases.h"

using torvex_internal::kD;
using torvex_internal::kE;
using torvex_internal::kE2;

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace torvex_test;
using torvex_internal::bisect;

namespace {

// Holds a tridiagonal T in a column-major work array of lda rows and 7 columns, the way bisect
// reads it. Every cell of WK1 and E starts as the sentinel, so the tests can tell cells that were
// written from cells that were left alone.
struct Tri {
    int n, lda;
    std::vector<double> WK1, E;
    // With lda_ 0 the leading dimension is n. d goes into column kD, rows 1..n, and e (n-1 values)
    // into column kE, rows 1..n-1. Row n of kE keeps the sentinel. E has n + 2 slots, so a write
    // past the n-th result also shows.
    Tri(const std::vector<double>& d, const std::vector<double>& e, int lda_ = 0)
        : n(static_cast<int>(d.size())), lda(lda_ ? lda_ : n),
          WK1(static_cast<std::size_t>(lda) * 7, sentinel_double()), E(n + 2, sentinel_double()) {
        for (int i = 1; i <= n; ++i) wk1(i, kD) = d[i - 1];
        for (int i = 1; i < n; ++i) wk1(i, kE) = e[i - 1];
    }
    // One-based (row, column) into column-major storage: with lda 4, wk1(2, 3) is WK1[1 + 4 * 2] =
    // WK1[9].
    double& wk1(int i, int j) { return WK1[(i - 1) + static_cast<std::size_t>(lda) * (j - 1)]; }
    // Returns the tau that bisect reports, which the tests compare with max(1e-16, eps) ||T||inf.
    // A positive M asks for the |M| largest eigenvalues in descending order, a negative M for the
    // |M| smallest in ascending order.
    double run(int M, double eps) { return bisect(n, lda, M, eps, WK1.data(), E.data()); }
};

// One exact case: the diagonal d and off-diagonal e of T, M as in Tri::run, the tolerance eps, and
// the exact bits expected in E(1..|M|).
struct Case {
    const char* name;
    std::vector<double> d, e;
    int M;
    double eps;
    std::vector<double> want;
};

const Case kCases[] = {
    {"worked T, largest", {1, 5, 3}, {-2, 1}, 3, 1e-7, {6.105482816696167, 2.776537571925644, 0.11797941500434535}},
    {"worked T, smallest, to the last bit", {1, 5, 3}, {-2, 1}, -3, 0.0,
     {0.11797945514293134, 2.7765379283307645, 6.105482616526304}},
    // the midpoint of the last bracket, [1 - 2^-24, 1], not 1 itself
    {"identity, largest", {1, 1, 1}, {0, 0}, 3, 1e-7, {0.9999999701976776, 0.9999999701976776, 0.9999999701976776}},
    {"identity, smallest", {1, 1, 1}, {0, 0}, -3, 1e-7, {0.9999999701976776, 0.9999999701976776, 0.9999999701976776}},
    {"zero matrix", {0, 0, 0}, {0, 0}, 3, 1e-7, {0, 0, 0}},
    {"zero matrix, smallest", {0, 0, 0}, {0, 0}, -2, 0.0, {0, 0}},
    // the count at 0 meets q(1) = 0: it counts, q(2) is skipped, q(3) = -2 does not count
    {"zero term", {0, 2, -2}, {0, 0}, 3, 1e-7, {1.9999999403953552, -5.960464477539063e-8, -1.9999999403953552}},
    // no halving (tol = 2 ||T||): every result is the midpoint of (-8, 8), which cancels to +0,
    // also where the steered search plays the smallest eigenvalues in -x
    {"no halving, smallest: +0, not -0", {1, 5, 3}, {-2, 1}, -3, 2.0, {0.0, 0.0, 0.0}},
    {"no halving, largest", {1, 5, 3}, {-2, 1}, 2, 2.0, {0.0, 0.0}},
    {"largest alone", {1, 5, 3}, {-2, 1}, 1, 1e-7, {6.105482816696167}},
    {"smallest alone", {1, 5, 3}, {-2, 1}, -1, 0.0, {0.11797945514293134}},
};

TEST(Bisect, KnownEigenvaluesToTheLastBit) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // lda 4 is one more than n = 3, so row 4 of each column must stay untouched too.
        Tri t(c.d, c.e, 4);
        const double tau = t.run(c.M, c.eps);
        for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_TRUE(same_bits(t.E[k], c.want[k])) << "E(" << k + 1 << ")";
        // Every slot past |M|, the two spare ones included, must still hold the sentinel.
        for (std::size_t k = c.want.size(); k < t.E.size(); ++k) EXPECT_EQ(bits(t.E[k]), bits(sentinel_double()));
        // tau = max(1e-16, EPS) ||T||inf; e^2 in column 2; d and e unchanged; nothing else written
        double norm = 0;
        for (int i = 1; i <= t.n; ++i) {
            // Row sum of |T| for the infinity norm. For d {1, 5, 3}, e {-2, 1} the rows give 3, 8
            // and 4, so the norm is 8, and with eps 1e-7 tau is 8e-7.
            const double row = (i > 1 ? std::fabs(c.e[i - 2]) : 0.0) + std::fabs(c.d[i - 1]) +
                               (i < t.n ? std::fabs(c.e[i - 1]) : 0.0);
            norm = std::max(norm, row);
        }
        EXPECT_TRUE(same_bits(tau, std::max(1e-16 * norm, c.eps * norm)));
        for (int i = 1; i < t.n; ++i) EXPECT_TRUE(same_bits(t.wk1(i, kE2), c.e[i - 1] * c.e[i - 1]));
        for (int j = 1; j <= 7; ++j)
            for (int i = 1; i <= 4; ++i) {
                // Only kD rows 1..n and kE, kE2 rows 1..n-1 may differ from the sentinel; row 4
                // and all other columns must not.
                const bool written = (j == kE && i < t.n) || (j == kE2 && i < t.n) || (j == kD && i <= t.n);
                if (!written) { EXPECT_EQ(bits(t.wk1(i, j)), bits(sentinel_double())) << i << "," << j; }
            }
    }
}

TEST(Bisect, WithinHalfTheToleranceOfAFullPrecisionSolver) {
    Random gen(3);  // the generator of tests/data, in [-1, 1)
    for (int n = 3; n <= 10; ++n) {
        for (int trial = 0; trial < 50; ++trial) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
            std::vector<double> d(n), e(n - 1);
            for (double& x : d) x = gen.symmetric();
            // Every fifth trial zeroes all off-diagonals, so T is diagonal and splits at every
            // row.
            for (double& x : e) x = trial % 5 == 0 ? 0.0 : gen.symmetric();  // some split matrices
            if (trial % 7 == 1) d[n - 1] = d[0];                    // repeated diagonal values
            Eigen::MatrixXd T = Eigen::MatrixXd::Zero(n, n);
            for (int i = 0; i < n; ++i) T(i, i) = d[i];
            for (int i = 0; i + 1 < n; ++i) T(i + 1, i) = T(i, i + 1) = e[i];
            // Eigen returns the eigenvalues in ascending order, so the k-th largest is ref(n - k).
            Eigen::VectorXd ref = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(T, Eigen::EigenvaluesOnly).eigenvalues();
            for (int M : {n, -n, 2, -1}) {
                for (double eps : {1e-7, 1e-12}) {
                    // A fresh Tri for each (M, eps), because bisect writes column kE2 and E.
                    Tri t(d, e);
                    const double tau = t.run(M, eps);
                    const double norm = tau / 1e-16;
                    const double slack = eps * norm / 2 + 4 * n * 2.3e-16 * norm;
                    for (int k = 1; k <= std::abs(M); ++k) {
                        // The same ordering as Tri::run: with a positive M, E(k) is the k-th
                        // largest; with a negative M, the k-th smallest.
                        const double want = M > 0 ? ref(n - k) : ref(k - 1);
                        EXPECT_NEAR(t.E[k - 1], want, slack) << "M=" << M << " k=" << k;
                    }
                }
            }
        }
    }
}

TEST(Bisect, EverySearchEnds) {
    // big is the largest finite double. 4.9e-324 below is the smallest subnormal.
    const double inf = INFINITY, nan = NAN, big = 1.7976931348623157e308;
    const std::vector<std::vector<double>> ds = {
        {nan, 1, 1}, {1, inf, 1}, {-inf, inf, 0}, {big, big, big}, {-big, big, -big}, {4.9e-324, 0, -4.9e-324}};
    const std::vector<std::vector<double>> es = {{1, 1}, {nan, 0}, {inf, -inf}, {big, big}, {0, 4.9e-324}};
    for (const auto& d : ds)
        for (const auto& e : es)
            for (int M : {3, -3})
                for (double eps : {1e-7, 0.0, 1e-16}) {
                    Tri t(d, e);
                    t.run(M, eps);  // returns
                    // Each of the three results has been written, whatever its value, NaN
                    // included.
                    for (int k = 0; k < 3; ++k) EXPECT_NE(bits(t.E[k]), bits(sentinel_double()));
                }
}

// The estimates that steer the search: close where the eigenvalues stand apart, in descending
// order, and declined for orders beyond those it serves.
TEST(Estimates, CloseToAFullPrecisionSolverWhereEigenvaluesStandApart) {
#if !defined(__SSE2__)
    GTEST_SKIP() << "the estimates need SSE2";
#endif
    Random gen(11);  // the generator of tests/data, in [-1, 1)
    int checked = 0;
    // Order 1 and orders above kMaxEstimated are declined; the last two checks cover both.
    for (int n = 2; n <= torvex_internal::kMaxEstimated; ++n) {
        for (int trial = 0; trial < 100; ++trial) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
            // e2 has n slots, and its last one keeps the zero of value-initialisation.
            std::vector<double> d(n), e(n - 1), e2(n);
            for (double& x : d) x = gen.symmetric();
            for (double& x : e) x = gen.symmetric();
            for (int i = 0; i + 1 < n; ++i) e2[i] = e[i] * e[i];
            Eigen::MatrixXd T = Eigen::MatrixXd::Zero(n, n);
            for (int i = 0; i < n; ++i) T(i, i) = d[i];
            for (int i = 0; i + 1 < n; ++i) T(i + 1, i) = T(i, i + 1) = e[i];
            const Eigen::VectorXd ref = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(T, Eigen::EigenvaluesOnly).eigenvalues();
            double norm = 0.0;
            for (int i = 0; i < n; ++i)
                norm = std::max(norm, std::fabs(d[i]) + (i > 0 ? std::fabs(e[i - 1]) : 0.0) + (i + 1 < n ? std::fabs(e[i]) : 0.0));
            // Starts at 2 ||T||inf, which no distance between eigenvalues can exceed. The loop
            // below then takes the smallest distance between eigenvalues next to each other in
            // ascending order.
            double gap = 2.0 * norm;
            for (int k = 0; k + 1 < n; ++k) gap = std::min(gap, ref(k + 1) - ref(k));
            for (bool wide : {false, true}) {  // two lanes, and four where the processor has them
                std::vector<double> est(n);
                ASSERT_TRUE(torvex_internal::estimate_eigenvalues(n, {d.data()}, {e2.data()}, norm, est.data(), wide));
                // The estimates must descend even where the eigenvalues crowd, because this check
                // comes before the gap test.
                for (int k = 0; k + 1 < n; ++k) EXPECT_GE(est[k], est[k + 1]) << "wide=" << wide;
                if (gap < 1e-3 * norm) continue;  // close neighbours: no promise
                // est[k] is the (k+1)-th largest eigenvalue, which is ref(n - 1 - k) in Eigen's
                // ascending order.
                for (int k = 0; k < n; ++k) EXPECT_NEAR(est[k], ref(n - 1 - k), 1e-12 * norm) << "k=" << k << " wide=" << wide;
                ++checked;
            }
        }
    }
    // Each trial adds up to two to checked, one for each lane setting.
    EXPECT_GT(checked, 2 * 500);  // most random spectra stand apart
    std::vector<double> d(11, 1.0), e2(11, 1.0), est(11);
    // Order 11 is declined, so the call returns false.
    EXPECT_FALSE(torvex_internal::estimate_eigenvalues(11, {d.data()}, {e2.data()}, 3.0, est.data()));
    EXPECT_FALSE(torvex_internal::estimate_eigenvalues(1, {d.data()}, {e2.data()}, 1.0, est.data()));
}

}  // namespace
