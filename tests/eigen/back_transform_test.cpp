// Scaling and orthogonalisation of the vectors, on vectors given directly (no reflectors:
// e(1) = 0 marks column 1 as unreduced).
#include "data/test_util.h"
#include "phases.h"

#include <cmath>
#include <vector>

using namespace torvex_test;
using namespace torvex_internal;

namespace {

struct Vectors {
    static constexpr int n = 3, lda = 3;
    std::vector<double> A = std::vector<double>(lda * n, 0.0), WK1 = std::vector<double>(lda * 7, sentinel_double());
    std::vector<double> E, V;
    Vectors(const std::vector<double>& eig, const std::vector<std::vector<double>>& cols) : E(eig) {
        for (const auto& c : cols) V.insert(V.end(), c.begin(), c.end());
        WK1[0] = 0.0;  // e(1): no reflector
    }
    double v(int i, int k) const { return V[(i - 1) + lda * (k - 1)]; }
    double dot(int k, int l) const {
        double s = 0;
        for (int i = 1; i <= n; ++i) s += v(i, k) * v(i, l);
        return s;
    }
    void run(int MV, double tau) { back_transform(A.data(), n, lda, MV, tau, WK1.data(), E.data(), V.data()); }
};

TEST(BackTransform, FirstComponentOfLargestMagnitudeBecomesOne) {
    Vectors w({5}, {{-2, 2, 1}});
    w.run(-1, 0.0);
    EXPECT_TRUE(same_bits(w.v(1, 1), 1.0));
    EXPECT_TRUE(same_bits(w.v(2, 1), -1.0));
    EXPECT_TRUE(same_bits(w.v(3, 1), -0.5));
    EXPECT_TRUE(same_bits(w.WK1[0], 0.0));  // H(1) = 0 - e(1) * A(2, 1)
}

// The largest component that becomes 1 is the first of equal magnitude, also where vectors are
// taken two at a time; a tie of opposite signs shows which one was taken.
TEST(BackTransform, TiesInMagnitudeGoToTheFirstComponent) {
    struct Row {
        const char* name;
        int MV;
        std::vector<std::vector<double>> cols, want;
    };
    const double f = std::sqrt(1.0 / 2.25);  // (1, -1, 0.5) to unit length
    const Row rows[] = {
        {"two, scaled", -2, {{1, -1, 0.5}, {-2, 2, 1}}, {{1, -1, 0.5}, {1, -1, -0.5}}},
        {"two, unit length", 2, {{1, -1, 0.5}, {-2, 2, 1}}, {{f, -f, 0.5 * f}, {f, -f, -0.5 * f}}},
        {"three, the last alone", -3, {{-0.5, 0.5, 0.5}, {2, -2, -2}, {0, 4, -4}},
         {{1, -1, -1}, {1, -1, -1}, {0, 1, -1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Vectors w({3, 2, 1}, row.cols);
        w.run(row.MV, 1e-16);
        for (std::size_t k = 0; k < row.want.size(); ++k)
            for (int i = 1; i <= 3; ++i)
                EXPECT_TRUE(same_bits(w.v(i, static_cast<int>(k) + 1), row.want[k][i - 1])) << i << "," << k + 1;
    }
}

TEST(BackTransform, UnitLengthWithoutOrthogonalisationAcrossAGap) {
    Vectors w({3, 2}, {{1, 1, 0}, {1, 0, 1}});
    w.run(2, 1e-16);
    EXPECT_TRUE(same_bits(w.v(1, 1), std::sqrt(1.0 / 2.0)));
    EXPECT_TRUE(same_bits(w.v(3, 1), 0.0));
    EXPECT_NEAR(w.dot(1, 2), 0.5, 1e-15);  // distinct eigenvalues: left as they come
}

TEST(BackTransform, RunsAreChainedNotMeasuredFromTheirFirstMember) {
    // E(2) - E(1) and E(3) - E(2) are below tau, E(3) - E(1) is not: one run of three
    const double tau = 1.0;
    Vectors w({1.0, 1.6, 2.2}, {{1, 0.5, 0}, {0.5, 1, 0.2}, {0.3, 0.2, 1}});
    w.run(3, tau);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(w.dot(k, k), 1.0, 5e-16);
    EXPECT_NEAR(w.dot(1, 2), 0.0, 5e-16);
    EXPECT_NEAR(w.dot(1, 3), 0.0, 5e-16);
    EXPECT_NEAR(w.dot(2, 3), 0.0, 5e-16);
    // a gap between 2 and 3 starts a new run at column 3
    Vectors g({1.0, 1.6, 3.0}, {{1, 0.5, 0}, {0.5, 1, 0.2}, {0.3, 0.2, 1}});
    g.run(3, tau);
    EXPECT_NEAR(g.dot(1, 2), 0.0, 5e-16);
    EXPECT_GT(std::fabs(g.dot(1, 3)), 0.1);
}

TEST(BackTransform, NegativeMvStopsAfterScaling) {
    Vectors w({1.0, 1.0}, {{1, 0.5, 0}, {0.5, 1, 0.2}});
    w.run(-2, 1.0);
    EXPECT_TRUE(same_bits(w.v(2, 2), 1.0));
    EXPECT_TRUE(same_bits(w.v(1, 2), 0.5));
    EXPECT_TRUE(same_bits(w.v(3, 2), 0.2));
}

}  // namespace
