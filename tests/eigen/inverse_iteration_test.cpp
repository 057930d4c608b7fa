// One step of inverse iteration: the factorisation of T - lambda I, the start vectors and the
// back substitution, on cases worked by hand.
#include "data/matrix_kinds.h"
#include "data/test_util.h"
#include "phases.h"
#include "reference/reference.h"

#include <cmath>
#include <string>
#include <vector>

using namespace torvex_test;
using namespace torvex_internal;

namespace {

struct Step {
    int n, lda;
    std::vector<double> WK1, E, V;
    std::vector<int> WK2;
    Step(const std::vector<double>& d, const std::vector<double>& e, const std::vector<double>& lambdas)
        : n(static_cast<int>(d.size())), lda(n + 1), WK1(static_cast<std::size_t>(lda) * 7, sentinel_double()),
          E(lambdas), V(static_cast<std::size_t>(lda) * (lambdas.size() + 1), sentinel_double()),
          WK2(n + 1, kSentinelInt) {
        for (int i = 1; i <= n; ++i) wk1(i, kD) = d[i - 1];
        for (int i = 1; i < n; ++i) wk1(i, kE) = e[i - 1];
    }
    double& wk1(int i, int j) { return WK1[(i - 1) + static_cast<std::size_t>(lda) * (j - 1)]; }
    double& v(int i, int k) { return V[(i - 1) + static_cast<std::size_t>(lda) * (k - 1)]; }
    void run(int MV, double tau) { inverse_iterate(n, lda, MV, tau, WK1.data(), WK2.data(), E.data(), V.data()); }
};

struct Case {
    const char* name;
    std::vector<double> d, e;
    double lambda;
    std::vector<double> pivots, multipliers, x;
    std::vector<int> swapped;
};

const Case kCases[] = {
    // no interchange; the last pivot is 0 and replaced by 1e-30, so x(3) = 1 / 1e-30
    {"diagonal", {1, 2, 3}, {0, 0}, 3, {-2, -1, 1e-30}, {-0.0, -0.0}, {-0.5, -1, 9.999999999999999e29}, {0, 0}},
    // |-1| < |2|: rows 1 and 2 interchanged; q(1) = 4, r(1) = 0
    {"interchange", {0, 5}, {2}, 1, {2, 4}, {-0.5}, {0, 0.25}, {1}},
    // a tie does not interchange and leaves a zero in row 2; step 2 then interchanges
    {"tie", {2, 2, 2}, {1, 1}, 1, {1, 1, 1}, {1, 0}, {1, 0, 1}, {0, 1}},
    {"zero matrix", {0, 0, 0}, {0, 0}, 0, {1e-30, 1e-30, 1e-30}, {0, 0},
     {9.999999999999999e29, 9.999999999999999e29, 9.999999999999999e29}, {0, 0}},
};

TEST(InverseIterate, FactorisationAndSolutionToTheLastBit) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Step s(c.d, c.e, {c.lambda});
        s.run(1, 0.0);
        for (int i = 1; i <= s.n; ++i) {
            EXPECT_TRUE(same_bits(s.wk1(i, kE2), c.pivots[i - 1])) << "p" << i;
            EXPECT_TRUE(same_bits(s.v(i, 1), c.x[i - 1])) << "x" << i;
        }
        for (int i = 1; i < s.n; ++i) {
            EXPECT_TRUE(same_bits(s.wk1(i, kMul), c.multipliers[i - 1])) << "m" << i;
            EXPECT_EQ(s.WK2[i - 1], c.swapped[i - 1]) << i;
        }
        EXPECT_TRUE(same_bits(s.wk1(s.n, kE), 0.0));
        for (int i = 1; i < s.n; ++i) EXPECT_TRUE(same_bits(s.wk1(i, kE), c.e[i - 1]));  // e unchanged
        for (int i = 1; i <= s.n; ++i) EXPECT_TRUE(same_bits(s.wk1(i, kD), c.d[i - 1]));
        for (int i = 1; i <= s.lda; ++i) EXPECT_EQ(bits(s.wk1(i, 7)), bits(sentinel_double()));
        for (int i = s.n + 1; i <= s.lda; ++i) EXPECT_EQ(bits(s.v(i, 1)), bits(sentinel_double()));
        EXPECT_EQ(bits(s.v(1, 2)), bits(sentinel_double()));
    }
    Step s(kCases[1].d, kCases[1].e, {1});
    s.run(1, 0.0);
    EXPECT_TRUE(same_bits(s.wk1(1, kQ), 4.0));
    EXPECT_TRUE(same_bits(s.wk1(1, kR), 0.0));
}

TEST(InverseIterate, GeneratorSequence) {
    const int states[] = {-1829075453, -1806378345, -761006501, -1109940593, 1684904819, 315259975};
    const double values[] = {-0.851729653242069, -0.8411604884245485, -0.3543712765641113,
                             -0.516856379459151, 0.7845949683918048,  0.14680436979646752};
    int s = kSeed;
    for (int i = 0; i < 6; ++i) {
        s = next_state(s);
        EXPECT_EQ(s, states[i]);
        EXPECT_TRUE(same_bits(state_value(s), values[i])) << i;
    }
}

TEST(InverseIterate, CoincidingEigenvaluesStartFromTheGenerator) {
    // T = 0, lambda = 0 three times: every pivot is 1e-30, so x = b / 1e-30 exposes each start
    // vector. The first starts from ones; the next two continue one generator sequence.
    const double values[] = {-0.851729653242069, -0.8411604884245485, -0.3543712765641113,
                             -0.516856379459151, 0.7845949683918048,  0.14680436979646752};
    Step s({0, 0, 0}, {0, 0}, {0, 0, 0});
    s.run(3, 1e-16);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(same_bits(s.v(i, 1), 1.0 / 1e-30));
    for (int k = 2; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(same_bits(s.v(i, k), values[3 * (k - 2) + i - 1] / 1e-30));
    // with tau = 0 nothing is close: every vector starts from ones
    Step t({0, 0, 0}, {0, 0}, {0, 0, 0});
    t.run(-3, 0.0);
    for (int k = 1; k <= 3; ++k)
        for (int i = 1; i <= 3; ++i) EXPECT_TRUE(same_bits(t.v(i, k), 1.0 / 1e-30));
}

// Orders 3 to 10 with a vector for every eigenvalue keep their vectors in registers; a call
// where a NaN comes out is served by the pairs' code, as any other order is. Every bit is the
// straightforward form's, signed zeros included: tridiagonals and eigenvalues with a NaN,
// infinities, huge and tiny values, zeros of both signs, and coinciding eigenvalues. A NaN matches
// a NaN: where two meet (the differences and products of infinities make NaNs of the other sign),
// which one passes on is the operand order's choice, and the pairs' code and the straightforward
// form chose differently before the registers' form existed. The solver's NaNs are compared to
// the bit in tests/eigen/equivalence_test.cpp.
TEST(InverseIterate, EveryOrderWithSpecialValuesMatchesTheStraightforwardFormToTheBit) {
    const double* special = kSpecial;
    Random random(0x1e5c0d);
    int compared = 0, with_nan = 0;
    for (int n = 3; n <= 10; ++n)
        for (int rep = 0; rep < 300; ++rep) {
            const int lda = n + rep % 2;
            const int mv = rep % 3 == 1 ? -n : n;
            const int odds = 2 + rep % 12;  // one value in odds is special
            const auto value = [&] { return random.below(odds) == 0 ? special[random.below(9)] : random.symmetric(); };
            std::vector<double> WK1(static_cast<std::size_t>(lda) * 7);
            for (double& x : WK1) x = value();
            std::vector<double> E(n);
            for (double& x : E) x = rep % 4 == 0 ? 2.0 * random.symmetric() : value();
            if (rep % 5 == 0)
                for (int k = 1; k < n; k += 2) E[k] = E[k - 1];
            const double tau = rep % 2 ? 1e-16 : 0.5;
            std::vector<double> W = WK1, Wref = WK1;
            std::vector<double> V(static_cast<std::size_t>(lda) * n + 1, sentinel_double()), Vref = V;
            std::vector<int> WK2(n, kSentinelInt), WK2ref = WK2;
            SCOPED_TRACE("order " + std::to_string(n) + ", case " + std::to_string(rep));
            inverse_iterate(n, lda, mv, tau, W.data(), WK2.data(), E.data(), V.data());
            torvex_reference::inverse_iterate(n, lda, mv, tau, Wref.data(), WK2ref.data(), E.data(), Vref.data());
            bool nan = false;
            const auto same = [](double got, double want) {
                return bits(got) == bits(want) || (std::isnan(got) && std::isnan(want));
            };
            for (std::size_t i = 0; i < V.size(); ++i) {
                ASSERT_TRUE(same(V[i], Vref[i])) << "V " << i << ": " << same_bits(V[i], Vref[i]).message();
                nan = nan || (std::isnan(V[i]) && bits(V[i]) != bits(sentinel_double()));
            }
            for (std::size_t i = 0; i < W.size(); ++i)
                ASSERT_TRUE(same(W[i], Wref[i])) << "WK1 " << i << ": " << same_bits(W[i], Wref[i]).message();
            ASSERT_EQ(WK2, WK2ref);
            with_nan += nan;
            ++compared;
        }
    EXPECT_EQ(compared, 8 * 300);
    EXPECT_GT(with_nan, 8 * 30);  // the NaNs' path is taken, and so is the registers' one
    EXPECT_LT(with_nan, 8 * 270);
}

}  // namespace
