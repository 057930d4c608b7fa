// The solver call and the component results: solve_and_store against solve, then
// store_components, word for word.
#include "data/matrix_kinds.h"
#include "data/test_util.h"
#include "components.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace torvex_test;
using namespace torvex_internal;

namespace {

// RES from solve_and_store, and from solve then store_components, for COR = [[1, g], [g, 1]]
// (order 2, whose correlation matrix has this form whatever the data) or for a given n x n COR.
struct Both {
    float fused[TORVEX_RES_SIZE], plain[TORVEX_RES_SIZE];
    int status_fused = -1, status_plain = -1;
    explicit Both(int n, const std::vector<double>& cor) {
        Storage w, v;
        for (int q = 0; q < n; ++q)
            for (int p = 0; p < n; ++p) w.COR[p + kLd * q] = v.COR[p + kLd * q] = cor[p + n * q];
        for (int i = 0; i < TORVEX_RES_SIZE; ++i) fused[i] = plain[i] = sentinel_float();
        status_fused = solve_and_store(w, n, fused);
        status_plain = solve(v, n);
        if (status_plain == 0) store_components(v, n, plain);
    }
    ::testing::AssertionResult same() const {
        if (status_fused != status_plain)
            return ::testing::AssertionFailure() << "status " << status_fused << " against " << status_plain;
        for (int i = 0; i < TORVEX_RES_SIZE; ++i)
            if (bits(fused[i]) != bits(plain[i]))
                return ::testing::AssertionFailure() << "RES position " << i << ": " << same_bits(fused[i], plain[i]).message();
        return ::testing::AssertionSuccess();
    }
};

std::vector<double> order_two(double g) { return {1.0, g, g, 1.0}; }

// Order 2 goes from COR to RES in registers: every word as solve and store_components give it,
// at the values where its branches turn (eigenvalues that coincide within tau, the radicand held at
// 0, special values).
TEST(SolveAndStore, OrderTwoAsSolveThenStore) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double table[] = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 0.9999999999999999, 1e-300, 4.9e-324,
                            2e-17,  // eigenvalues 2e-17 apart, under tau = 1e-16 (1 + |g|): they coincide
                            -3e-17, 6e-17, 0.93751513, -0.2, 1.5, -7.0, 1e300, inf, -inf, nan};
    for (double g : table) EXPECT_TRUE(Both(2, order_two(g)).same()) << "g = " << g;
    Random random(18);
    for (int k = 0; k < 2000; ++k) {
        const double g = random.symmetric() * (k % 3 == 0 ? 1e-15 : 1.0);
        ASSERT_TRUE(Both(2, order_two(g)).same()) << "g = " << g;
    }
}

// Two values for RES at once, as to_res gives each: rounding at the halfway points of single
// precision, overflow, subnormals, signed zeros, and every NaN as the one NaN of RES.
TEST(ToRes, PairAsOneByOne) {
#if !defined(__SSE2__)
    GTEST_SKIP() << "the pair form needs SSE2";
#else
    const double table[] = {0.0, -0.0, 1.0, -1.0, 1.0 + 0x1p-24, 1.0 + 0x1p-24 + 0x1p-52, 1.0 + 3 * 0x1p-24,
                            3.4028235677973366e38, 3.4028235677973367e38, 1e300, -1e300, 1e-46, -1e-40,
                            0x1p-149, 0x1p-150, 4.9e-324, kInf, -kInf, kNaN, -kNaN, sentinel_double(), 0.1, -2.5e-8};
    for (double a : table)
        for (double b : table) {
            float pair[2];
            to_res(pair, _mm_set_pd(b, a));
            EXPECT_TRUE(same_bits(pair[0], to_res(a))) << a;
            EXPECT_TRUE(same_bits(pair[1], to_res(b))) << b;
        }
#endif
}

// The other orders take solve and store_components themselves; order 1 is refused by both.
TEST(SolveAndStore, OtherOrdersAsSolveThenStore) {
    Random random(1818);
    for (int n = 3; n <= kMaxN; ++n) {
        const std::vector<double> a = make_matrix(random, Kind::kUniform, n);
        EXPECT_TRUE(Both(n, a).same()) << "n = " << n;
    }
    StdoutCapture out;
    out.start();
    const Both one(1, {1.0});
    out.stop();
    EXPECT_EQ(one.status_fused, kRejected);
    EXPECT_TRUE(one.same());
}

// store_components at both widths (two components at a time, and four where the processor has
// AVX2), against the values one at a time: every word as to_res gives it, for every order, with
// negative eigenvalues (NaN loadings), zeros of both signs, values that round at the edges of
// single precision, infinities and NaN.
TEST(StoreComponents, EveryWordAsOneValueAtATime) {
    Random random(0x5703e);
    const double special[] = {kNaN, -kNaN, kInf, -kInf, -0.0, 0.0, 1e300, -1e-46, 3.4028235677973366e38,
                              1.0 + 0x1p-24, -1.0};
    const auto value = [&](bool rare) { return rare ? special[random.below(11)] : random.symmetric(); };
    int compared = 0;
    for (const bool wide : {false, true})
    for (int n = 2; n <= kMaxN; ++n)
        for (int rep = 0; rep < 50; ++rep) {
            Storage w;
            const bool specials = rep % 2 == 1;
            for (int k = 0; k < n; ++k) w.E[k] = value(specials && random.below(4) == 0);
            for (int k = 0; k < n; ++k)
                for (int p = 0; p < n; ++p) w.V[p + kLd * k] = value(specials && random.below(4) == 0);
            float RES[TORVEX_RES_SIZE];
            for (float& x : RES) x = sentinel_float();
            store_components(w, n, RES, wide);
            double total = 0.0;
            for (int k = 0; k < n; ++k) total += w.E[k];
            std::vector<float> want(TORVEX_RES_SIZE, sentinel_float());
            for (int k = 0; k < n; ++k) {
                want[kResEigval + k] = to_res(w.E[k]);
                want[kResProp + k] = to_res(w.E[k] / total);
                for (int p = 0; p < n; ++p) {
                    want[kResVec + p * n + k] = to_res(w.V[p + kLd * k]);
                    want[kResLoad + p * n + k] = to_res(std::sqrt(w.E[k]) * w.V[p + kLd * k]);
                }
            }
            for (int i = 0; i < TORVEX_RES_SIZE; ++i)
                ASSERT_TRUE(same_bits(RES[i], want[i])) << "wide = " << wide << ", n = " << n << ", case " << rep << ", RES position " << i;
            ++compared;
        }
    EXPECT_EQ(compared, 2 * (kMaxN - 1) * 50);
}

}  // namespace
