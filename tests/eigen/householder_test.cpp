// Reduction to tridiagonal form, checked element by element on matrices worked by hand.
#include "data/matrix_kinds.h"
#include "data/test_util.h"
#include "phases.h"

#include <Eigen/Dense>

#include <cmath>
#include <vector>

using namespace torvex_test;
using torvex_internal::kD;
using torvex_internal::kE;
using torvex_internal::tridiagonalise;

namespace {

struct Reduction {
    int n, lda;
    std::vector<double> A, WK1;
    Reduction(int n_, int lda_, const std::vector<double>& lower_rowwise)
        : n(n_), lda(lda_), A(static_cast<std::size_t>(lda_) * n_, sentinel_double()),
          WK1(static_cast<std::size_t>(lda_) * 7, sentinel_double()) {
        std::size_t at = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) a(i, j) = lower_rowwise[at++];
    }
    double& a(int i, int j) { return A[(i - 1) + static_cast<std::size_t>(lda) * (j - 1)]; }
    double& wk1(int i, int j) { return WK1[(i - 1) + static_cast<std::size_t>(lda) * (j - 1)]; }
    void run() { tridiagonalise(A.data(), n, lda, WK1.data()); }
};

struct Case {
    const char* name;
    std::vector<double> lower;          // order 3, row by row
    std::vector<double> d, e;           // T
    std::vector<double> after;          // lower triangle of A afterwards, row by row
    double scratch;                     // WK1(3, 1)
};

const Case kCases[] = {
    // s = 4, alpha = 2, H = 4, u = (2, 2), p = (2, 3), K = 1.25, q = (-0.5, 0.5)
    {"zero leading element", {1, 0, 3, 2, 1, 5}, {1, 5, 3}, {-2, 1}, {1, 2, 5, 2, 1, 3}, 0.5},
    // s = 25, alpha = 5, H = 40, u = (8, 4), q = 0: the trailing block is unchanged
    {"q vanishes", {1, 3, 1, 4, 0, 1}, {1, 1, 1}, {-5, 0}, {1, 8, 1, 4, 0, 1}, 0.0},
    // a < 0 takes alpha = -5: e(1) = 5 and u(2) = -8 without cancellation
    {"negative leading element", {1, -3, 1, 4, 0, 1}, {1, 1, 1}, {5, 0}, {1, -8, 1, 4, 0, 1}, 0.0},
    // column 1 already zero: no reflector, nothing in A changes
    {"identity", {1, 0, 1, 0, 0, 1}, {1, 1, 1}, {0, 0}, {1, 0, 1, 0, 0, 1}, -1.0},
};

TEST(Tridiagonalise, WorkedCasesToTheLastBit) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int lda : {3, 5}) {
            Reduction r(3, lda, c.lower);
            r.run();
            for (int i = 1; i <= 3; ++i) EXPECT_TRUE(same_bits(r.wk1(i, kD), c.d[i - 1])) << "d" << i;
            for (int i = 1; i <= 2; ++i) EXPECT_TRUE(same_bits(r.wk1(i, kE), c.e[i - 1])) << "e" << i;
            if (c.scratch >= 0) { EXPECT_TRUE(same_bits(r.wk1(3, kE), c.scratch)); }
            std::size_t at = 0;
            for (int i = 1; i <= 3; ++i)
                for (int j = 1; j <= i; ++j) EXPECT_TRUE(same_bits(r.a(i, j), c.after[at++])) << i << "," << j;
            // strict upper triangle, rows beyond N and columns 2..5 and 7 of WK1 untouched
            for (int j = 1; j <= 3; ++j)
                for (int i = 1; i <= lda; ++i)
                    if (i < j || i > 3) { EXPECT_EQ(bits(r.a(i, j)), bits(sentinel_double())) << i << "," << j; }
            for (int j = 1; j <= 7; ++j)
                for (int i = 1; i <= lda; ++i)
                    if ((j != kE && j != kD) || i > 3) { EXPECT_EQ(bits(r.wk1(i, j)), bits(sentinel_double())) << i << "," << j; }
        }
    }
}

TEST(Tridiagonalise, UpperTriangleIsNeverRead) {
    Random gen(7);  // the generator of tests/data, in [-1, 1)
    for (int n = 3; n <= 10; ++n) {
        std::vector<double> lower;
        for (int i = 0; i < n * (n + 1) / 2; ++i) lower.push_back(gen.symmetric());
        Reduction r1(n, n, lower), r2(n, n, lower);
        for (int j = 2; j <= n; ++j)
            for (int i = 1; i < j; ++i) r2.a(i, j) = j % 2 ? NAN : 1e300;
        r1.run();
        r2.run();
        for (int j = 1; j <= n; ++j)
            for (int i = j; i <= n; ++i) EXPECT_EQ(bits(r1.a(i, j)), bits(r2.a(i, j)));
        for (int i = 1; i <= n; ++i) EXPECT_EQ(bits(r1.wk1(i, kD)), bits(r2.wk1(i, kD)));
    }
}

// Every order the solver is compiled for one by one, with and without reflectors, and with NaNs
// held or made on the way (those matrices are reduced again in place): nothing outside the lower
// triangle of A and rows 1..N of columns kE and kD is written, and WK1(N, kE), the scratch, is
// written only by a step that has a reflector.
TEST(Tridiagonalise, EveryOrderWritesOnlyItsOwnPositions) {
    struct Kind {
        const char* name;
        bool reflectors;
        double (*cell)(Random&, int i, int j);  // lower triangle, 1-based
    };
    const Kind kinds[] = {
        {"uniform", true, [](Random& g, int, int) { return g.symmetric(); }},
        {"diagonal", false, [](Random& g, int i, int j) { return i == j ? g.symmetric() : 0.0; }},
        {"NaN in the last row", true, [](Random& g, int i, int j) { return i == j + 2 ? NAN : g.symmetric(); }},
        {"overflow on the way", true, [](Random& g, int, int) { return 1e300 * g.symmetric(); }},
    };
    Random gen(23);  // the generator of tests/data, in [-1, 1)
    for (const Kind& kind : kinds)
        for (int n = 3; n <= 10; ++n)
            for (int lda : {n, n + 3}) {
                SCOPED_TRACE(testing::Message() << kind.name << ", n=" << n << ", lda=" << lda);
                std::vector<double> lower;
                for (int i = 1; i <= n; ++i)
                    for (int j = 1; j <= i; ++j) lower.push_back(kind.cell(gen, i, j));
                Reduction r(n, lda, lower);
                r.run();
                for (int j = 1; j <= n; ++j)
                    for (int i = 1; i <= lda; ++i)
                        if (i < j || i > n) { EXPECT_EQ(bits(r.a(i, j)), bits(sentinel_double())) << i << "," << j; }
                for (int j = 1; j <= 7; ++j)
                    for (int i = 1; i <= lda; ++i)
                        if ((j != kE && j != kD) || i > n) { EXPECT_EQ(bits(r.wk1(i, j)), bits(sentinel_double())) << i << "," << j; }
                EXPECT_EQ(bits(r.wk1(n, kE)) != bits(sentinel_double()), kind.reflectors);
                if (!kind.reflectors) {
                    std::size_t at = 0;
                    for (int i = 1; i <= n; ++i)
                        for (int j = 1; j <= i; ++j) EXPECT_TRUE(same_bits(r.a(i, j), lower[at++])) << i << "," << j;
                    for (int i = 1; i < n; ++i) EXPECT_TRUE(same_bits(r.wk1(i, kE), 0.0)) << i;
                }
            }
}

// T = Q^T A Q: the eigenvalues of T are those of A, and applying the stored reflectors to T
// gives A back.
TEST(Tridiagonalise, SimilarityOnRandomMatrices) {
    Random gen(11);  // the generator of tests/data, in [-1, 1)
    for (int n = 3; n <= 10; ++n) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
            Eigen::MatrixXd S(n, n);
            std::vector<double> lower;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) {
                    const double x = trial == 0 && j == 0 && i > 0 ? 0.0 : gen.symmetric();  // a zero column
                    S(i, j) = S(j, i) = x;
                    lower.push_back(x);
                }
            Reduction r(n, n, lower);
            r.run();
            Eigen::MatrixXd T = Eigen::MatrixXd::Zero(n, n);
            for (int i = 1; i <= n; ++i) T(i - 1, i - 1) = r.wk1(i, kD);
            for (int i = 1; i < n; ++i) T(i, i - 1) = T(i - 1, i) = r.wk1(i, kE);
            // Q = P_1 ... P_(n-2), P_k = I - u u^T / H with H = -e(k) u(k+1)
            Eigen::MatrixXd Q = Eigen::MatrixXd::Identity(n, n);
            for (int k = n - 2; k >= 1; --k) {
                const double H = -r.wk1(k, kE) * r.a(k + 1, k);
                if (H == 0) continue;
                Eigen::VectorXd v = Eigen::VectorXd::Zero(n);
                for (int i = k + 1; i <= n; ++i) v(i - 1) = r.a(i, k);
                Q = (Eigen::MatrixXd::Identity(n, n) - v * v.transpose() / H) * Q;
            }
            const double err = (Q * T * Q.transpose() - S).cwiseAbs().maxCoeff();
            EXPECT_LT(err, 8 * n * 2.2e-16 * S.cwiseAbs().rowwise().sum().maxCoeff());
        }
    }
}

}  // namespace
