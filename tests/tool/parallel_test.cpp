// The building blocks of parallel analysis in torvex-pca: the logarithm by arithmetic, the normal
// values, the replicate streams, the summary, and the eigenvalues of random tables over threads.
#include "parallel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace torvex_tool;

namespace {

std::int64_t ulps(double a, double b) {
    std::int64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x > y ? x - y : y - x;
}

// log_arith against the library's log, over the range the polar method feeds it (0, 1) and
// beyond: within 4 units in the last place, or 1e-16 absolute near 1 where log is near 0.
TEST(LogArith, AgreesWithTheLibrarysLog) {
    const double kCases[] = {1e-300, 2.2250738585072014e-308, 1e-20, 0.001, 0.1, 0.5, 0.7071067811865475,
                             0.7071067811865476, 0.9, 0.999999, 1.0, 1.0000001, 1.5, 2.0, 1e10, 1.7976931348623157e308};
    for (double x : kCases) {
        SCOPED_TRACE(x);
        const double got = log_arith(x), want = std::log(x);
        if (std::fabs(want) < 1e-3) EXPECT_NEAR(got, want, 1e-16);
        else EXPECT_LE(ulps(got, want), 4);
    }
    Stream s(5);
    for (int i = 0; i < 100000; ++i) {
        const double x = static_cast<double>(s.next() >> 11) / 9007199254740992.0 + 1e-300;
        const double got = log_arith(x), want = std::log(x);
        if (std::fabs(want) < 1e-3) ASSERT_NEAR(got, want, 1e-16) << x;
        else ASSERT_LE(ulps(got, want), 4) << x;
    }
}

// 2 * 10^5 normal values: mean 0 and variance 1 within four standard errors, the share beyond
// 1.96 near 5 %, and the same values again from the same stream.
TEST(Normals, StandardAndRepeatable) {
    const std::size_t count = 200001;  // odd: the last pair gives one value
    std::vector<double> z(count), again(count);
    Stream a = replicate_stream(7, 3), b = replicate_stream(7, 3);
    normals(a, z.data(), count);
    normals(b, again.data(), count);
    EXPECT_EQ(z, again);
    double s = 0, ss = 0;
    std::size_t beyond = 0;
    for (double x : z) {
        s += x;
        ss += x * x;
        beyond += std::fabs(x) > 1.959963984540054;
    }
    const double n = static_cast<double>(count), mean = s / n;
    EXPECT_NEAR(mean, 0.0, 4.0 / std::sqrt(n));
    EXPECT_NEAR(ss / n - mean * mean, 1.0, 4.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(static_cast<double>(beyond) / n, 0.05, 4.0 * std::sqrt(0.05 * 0.95 / n));
}

// Streams of other seeds and replicates differ from their first value on.
TEST(ReplicateStream, SeedAndReplicateGiveTheirOwnStream) {
    const std::uint64_t first = replicate_stream(1, 0).next();
    EXPECT_NE(replicate_stream(1, 1).next(), first);
    EXPECT_NE(replicate_stream(2, 0).next(), first);
    EXPECT_EQ(replicate_stream(1, 0).next(), first);
}

// The eigenvalues of each replicate depend on the --seed value and its index alone.
TEST(RandomEigenvalues, SameWhateverTheThreads) {
    std::vector<float> one, many;
    std::string error;
    ASSERT_TRUE(random_eigenvalues(4, 30, 101, 9, 1, &one, &error)) << error;
    ASSERT_TRUE(random_eigenvalues(4, 30, 101, 9, 6, &many, &error)) << error;
    EXPECT_EQ(one, many);
    ASSERT_EQ(one.size(), 404u);
    for (std::size_t r = 0; r < 101; ++r) {
        double sum = 0;
        for (int k = 0; k < 4; ++k) sum += one[r * 4 + k];
        EXPECT_NEAR(sum, 4.0, 1e-5) << r;  // the trace of a correlation matrix
        EXPECT_GE(one[r * 4], one[r * 4 + 3]);
    }
    EXPECT_FALSE(random_eigenvalues(1, 30, 10, 9, 1, &one, &error));
}

// Mean and quantile (linear between order statistics, as R's quantile type 7).
TEST(Summarise, MeanAndQuantile) {
    // two components, five replicates: component 1 takes 1..5, component 2 takes 10, 0, 30, 20, 40
    const std::vector<float> eigen = {1, 10, 2, 0, 3, 30, 4, 20, 5, 40};
    std::vector<double> mean, upper;
    summarise(eigen, 2, 5, 0.95, &mean, &upper);
    EXPECT_EQ(mean, (std::vector<double>{3.0, 20.0}));
    EXPECT_DOUBLE_EQ(upper[0], 4.8);   // 4 + 0.8 * (5 - 4)
    EXPECT_DOUBLE_EQ(upper[1], 38.0);  // 30 + 0.8 * (40 - 30)
    summarise(eigen, 2, 5, 0.5, &mean, &upper);
    EXPECT_EQ(upper, (std::vector<double>{3.0, 20.0}));
}

}  // namespace
