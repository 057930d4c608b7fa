// Scaling and orthogonalisation of the vectors, on vectors given directly (no reflectors:
// e(1) = 0 marks column 1 as unreduced).
#include "data/matrix_kinds.h"
#include "data/test_util.h"
#include "lanes.h"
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

// Two lanes and four (where the processor has them) give the same vectors to the last bit: every
// order the packets serve, random reflectors (some columns without one), a vector for every
// eigenvalue or fewer, both signs of MV, runs of coinciding eigenvalues, and special values, where
// only a NaN may come out with another payload (which of two NaN operands passes on is the
// compiler's choice; RES holds every NaN as one pattern).
TEST(BackTransform, BothWidthsGiveTheSameBits) {
    Random random(0xb7a2);
    int compared = 0;
    for (int n = 3; n <= kPairedOrder; ++n)
        for (int rep = 0; rep < 40; ++rep) {
            const int lda = n + rep % 2;
            const int mv = (rep % 3 == 0 ? n : 2 + random.below(n - 1)) * (rep % 2 ? -1 : 1);
            const int count = mv < 0 ? -mv : mv;
            const bool special = rep % 8 == 7;
            const auto value = [&] { return special && random.below(6) == 0 ? kSpecial[random.below(9)] : random.symmetric(); };
            std::vector<double> A(static_cast<std::size_t>(lda) * n), WK1(static_cast<std::size_t>(lda) * 7);
            std::vector<double> E(count), V(static_cast<std::size_t>(lda) * count + 1, sentinel_double());
            for (double& x : A) x = value();
            for (double& x : WK1) x = random.below(5) == 0 ? 0.0 : value();  // e(j) = 0: no reflector j
            for (double& x : E) x = 2.0 * random.symmetric();
            if (rep % 5 == 2)
                for (std::size_t k = 1; k < E.size(); k += 2) E[k] = E[k - 1];
            for (int k = 0; k < count; ++k)
                for (int i = 0; i < n; ++i) V[i + static_cast<std::size_t>(lda) * k] = value();
            const double tau = rep % 4 == 3 ? 0.5 : 1e-16;
            SCOPED_TRACE("order " + std::to_string(n) + ", MV " + std::to_string(mv) + ", case " + std::to_string(rep));
            std::vector<double> W2 = WK1, W4 = WK1, V2 = V, V4 = V;
            back_transform(A.data(), n, lda, mv, tau, W2.data(), E.data(), V2.data(), false);
            back_transform(A.data(), n, lda, mv, tau, W4.data(), E.data(), V4.data(), true);
            for (std::size_t i = 0; i < V.size(); ++i)
                ASSERT_TRUE(bits(V2[i]) == bits(V4[i]) || (std::isnan(V2[i]) && std::isnan(V4[i])))
                    << "V " << i << ": " << same_bits(V4[i], V2[i]).message();
            for (std::size_t i = 0; i < WK1.size(); ++i) ASSERT_EQ(bits(W2[i]), bits(W4[i])) << "WK1 " << i;
            ++compared;
        }
    EXPECT_EQ(compared, (kPairedOrder - 2) * 40);
}

}  // namespace
