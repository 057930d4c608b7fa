// Selection and moments, checked on the working storage itself.
#include "data/test_util.h"
#include "moments.h"
#include "reference/reference_moments.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace torvex_test;
using namespace torvex_internal;

namespace {

struct Moments {
    Storage w;
    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {};
    float RES[TORVEX_RES_SIZE];
    int n = 0, m = 0;
    // columns: one vector of observations per variable, all flagged
    explicit Moments(const std::vector<std::vector<float>>& columns, std::vector<int> obs = {}) {
        const int nvar = static_cast<int>(columns.size()), nobs = static_cast<int>(columns[0].size());
        std::vector<float> dat;
        for (const auto& c : columns) dat.insert(dat.end(), c.begin(), c.end());
        for (int v = 0; v < nvar; ++v) ICTL[kIctlVarFlag + v] = 1;
        for (int o = 0; o < nobs; ++o) ICTL[kIctlObsFlag + o] = obs.empty() ? 1 : obs[o];
        for (auto& x : RES) x = sentinel_float();
        read_flags(ICTL, nvar, nobs, w, &n, &m);
        moments(dat.data(), nvar, nobs, n, m, w, RES);
    }
    double cov(int p, int q) const { return w.COV[(p - 1) + kLd * (q - 1)]; }
    double cor(int p, int q) const { return w.COR[(p - 1) + kLd * (q - 1)]; }
};

TEST(Moments, RawCrossProductsMinusProductOfMeans) {
    Moments s({{1, 3, 5, 6}, {1, 2, 4, 7}});
    EXPECT_EQ(s.n, 2);
    EXPECT_EQ(s.m, 4);
    EXPECT_TRUE(same_bits(s.w.XMEAN[0], 3.75));
    EXPECT_TRUE(same_bits(s.w.XMEAN[1], 3.5));
    EXPECT_TRUE(same_bits(s.cov(1, 2), 4.125));  // 69 / 4 - 3.75 * 3.5
    EXPECT_TRUE(same_bits(s.cov(2, 1), 4.125));
    EXPECT_TRUE(same_bits(s.cov(1, 1), 3.6875));
    EXPECT_TRUE(same_bits(s.cov(2, 2), 5.25));
    EXPECT_TRUE(same_bits(s.cor(1, 2), 4.125 / std::sqrt(3.6875 * 5.25)));  // one root of the product
    EXPECT_NEAR(s.cor(1, 2), 0.93751513, 5e-9);
    EXPECT_TRUE(same_bits(s.RES[kResMean], 3.75f));
    EXPECT_TRUE(same_bits(s.RES[kResVar + 1], 5.25f));
}

TEST(Moments, ExactCorrelations) {
    struct Row {
        const char* name;
        std::vector<std::vector<float>> columns;
        double cov12, cor12;
    } rows[] = {
        {"proportional", {{1, 2, 3, 4}, {2, 4, 6, 8}}, 2.5, 1.0},
        {"orthogonal", {{1, -1, 1, -1}, {1, 1, -1, -1}}, 0.0, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Moments s(r.columns);
        EXPECT_TRUE(same_bits(s.cov(1, 2), r.cov12));
        EXPECT_TRUE(same_bits(s.cor(1, 2), r.cor12));
        EXPECT_TRUE(same_bits(s.cor(1, 1), 1.0));
    }
}

TEST(Moments, OneObservationGivesZeroCovariances) {
    Moments s({{1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, {1, 3, 2, 5, 4, 7}}, {0, 0, 1, 0, 0, 0});
    EXPECT_EQ(s.m, 1);
    const double third[] = {3, 4, 2};
    for (int p = 1; p <= 3; ++p) {
        EXPECT_TRUE(same_bits(s.w.XMEAN[p - 1], third[p - 1]));
        for (int q = 1; q <= 3; ++q) EXPECT_TRUE(same_bits(s.cov(p, q), 0.0));
    }
    EXPECT_TRUE(std::isnan(s.cor(1, 2)));
    EXPECT_TRUE(same_bits(s.cor(2, 2), 1.0));
}

TEST(Moments, ConstantVariable) {
    Moments two({{1, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 2, 2}});
    EXPECT_TRUE(same_bits(two.cov(2, 2), 0.0));
    EXPECT_TRUE(std::isnan(two.cor(1, 2)));
    Moments tenth({std::vector<float>(100, 0.7f), std::vector<float>(100, 0.1f)});
    EXPECT_LT(tenth.cov(2, 2), 0.0);  // both terms rounded: a tiny negative variance
    EXPECT_GT(tenth.cov(2, 2), -1e-16);
}

TEST(Moments, CorrelationIsExactlySymmetricWithUnitDiagonal) {
    std::vector<std::vector<float>> columns(10, std::vector<float>(100));
    std::uint32_t s = 99;
    for (auto& c : columns)
        for (float& x : c) {
            s = s * 1664525u + 1013904223u;
            x = static_cast<float>(s >> 8) / 16777216.0f * 100.0f - 50.0f;
        }
    Moments m(columns);
    for (int p = 1; p <= 10; ++p) {
        EXPECT_TRUE(same_bits(m.cor(p, p), 1.0));
        for (int q = 1; q <= 10; ++q) {
            EXPECT_EQ(bits(m.cov(p, q)), bits(m.cov(q, p)));
            EXPECT_EQ(bits(m.cor(p, q)), bits(m.cor(q, p)));
            EXPECT_LE(std::fabs(m.cor(p, q)), 1.0);
        }
    }
}

// Every order at both widths (two lanes, and four where the processor has them), against the sums
// written out one after another: with values spread over forty binary orders of magnitude every
// change in the order of an addition shows in the bits. Four lanes fuse each product into its sum
// from order 6 on, which gives the same bits only because the product of two floats is exact: the
// values at the ends of the float range (the largest, subnormals, zeros of both signs) pin that.
// The storage starts as junk, so that nothing may depend on rows or columns beyond the selection.
TEST(Moments, EveryOrderAtBothWidthsGivesThePlainSums) {
    std::uint32_t seed = 2024;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const auto spread = [&next] {
        return std::ldexp(static_cast<float>(next() >> 8) - 8388608.0f, static_cast<int>(next() % 41) - 43);
    };
    const auto ends = [&next] {
        const float sign = next() & 1 ? -1.0f : 1.0f, mantissa = static_cast<float>(next() >> 8);  // below 2^24
        switch (next() % 4) {
            case 0: return sign * std::ldexp(mantissa, 104);   // up to the largest finite float
            case 1: return sign * std::ldexp(mantissa, -149);  // subnormal (or the smallest normals)
            case 2: return sign * 0.0f;
            default: return sign * std::ldexp(mantissa, -30);
        }
    };
    for (int n = 1; n <= kMaxN; ++n)
        for (int m : {0, 1, 2, 7, 33, 100})
            for (bool at_ends : {false, true})
                for (bool wide : {false, true}) {
                    SCOPED_TRACE("n = " + std::to_string(n) + ", m = " + std::to_string(m) + (at_ends ? ", ends" : "") +
                                 (wide ? ", wide" : ""));
                    std::vector<float> dat(static_cast<std::size_t>(n) * m + 1);
                    for (float& x : dat) x = at_ends ? ends() : spread();
                    Storage w;
                    std::memset(&w, 0xA5, sizeof w);
                    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {};
                    for (int v = 0; v < n; ++v) ICTL[kIctlVarFlag + v] = 1;
                    for (int o = 0; o < m; ++o) ICTL[kIctlObsFlag + o] = 1;
                    float RES[TORVEX_RES_SIZE];
                    int nn = 0, mm = 0;
                    read_flags(ICTL, n, m, w, &nn, &mm);
                    moments_path(dat.data(), n, m, nn, mm, w, RES, wide);
                    auto x = [&](int p, int j) {
                        return static_cast<double>(dat[(j - 1) + static_cast<std::size_t>(m) * (p - 1)]);
                    };
                    for (int p = 1; p <= n; ++p) {
                        double s = 0.0;
                        for (int j = 1; j <= m; ++j) s += x(p, j);
                        ASSERT_TRUE(same_bits(w.XMEAN[p - 1], s / m)) << "XMEAN(" << p << ")";
                        for (int j = 1; j <= m; ++j)
                            ASSERT_TRUE(same_bits(w.XSEL[(p - 1) + kLdX * (j - 1)], dat[(j - 1) + m * (p - 1)]));
                    }
                    for (int q = 1; q <= n; ++q)
                        for (int p = q; p <= n; ++p) {
                            double s = 0.0;
                            for (int j = 1; j <= m; ++j) s += x(p, j) * x(q, j);
                            const double c = s / m - w.XMEAN[p - 1] * w.XMEAN[q - 1];
                            ASSERT_TRUE(same_bits(w.COV[(p - 1) + kLd * (q - 1)], c))
                                << "COV(" << p << ", " << q << ")";
                            ASSERT_TRUE(same_bits(w.COV[(q - 1) + kLd * (p - 1)], c))
                                << "COV(" << q << ", " << p << ")";
                        }
                }
}

// The selections the gather tells apart, at every order and both widths, against the straightforward
// form bit for bit: consecutive observations (a run) are gathered in blocks of four, the last block
// overlapping when m is no multiple of four, and any other selection value by value. The variables
// are chosen with gaps among NVAR = 20, and the storage starts as junk, so that the padding rows of
// XSEL must be written zero where the sums read them, and nothing may depend on what was there.
TEST(Moments, EverySelectionAtEveryOrderAndBothWidthsGivesTheStraightforwardForm) {
    struct Selection {
        const char* name;
        int nobs;
        bool (*selected)(int o);  // observation o, counted from 0
    } selections[] = {
        {"all of 100", 100, [](int) { return true; }},
        {"all of 7", 7, [](int) { return true; }},
        {"all of 4", 4, [](int) { return true; }},
        {"all of 3", 3, [](int) { return true; }},
        {"run of 1 inside", 9, [](int o) { return o == 5; }},
        {"run of 2 inside", 9, [](int o) { return o == 5 || o == 6; }},
        {"run of 4 at the end", 9, [](int o) { return o >= 5; }},
        {"run of 5 inside", 40, [](int o) { return o >= 11 && o < 16; }},
        {"run of 57 from 3", 100, [](int o) { return o >= 3 && o < 60; }},
        {"run of 98 from 1", 100, [](int o) { return o >= 1 && o < 99; }},
        {"every other", 100, [](int o) { return o % 2 == 0; }},
        {"one gap", 50, [](int o) { return o != 20; }},
        {"two runs", 30, [](int o) { return o < 8 || o >= 20; }},
        {"none", 10, [](int) { return false; }},
    };
    std::uint32_t seed = 77;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    constexpr int kNvar = 20;
    for (const Selection& sel : selections)
        for (int n = 1; n <= kMaxN; ++n)
            for (bool wide : {false, true}) {
                SCOPED_TRACE(std::string(sel.name) + ", n = " + std::to_string(n) + (wide ? ", wide" : ""));
                std::vector<float> dat(static_cast<std::size_t>(kNvar) * sel.nobs);
                for (float& x : dat)
                    x = std::ldexp(static_cast<float>(next() >> 8) - 8388608.0f, static_cast<int>(next() % 41) - 43);
                std::int32_t ICTL[TORVEX_ICTL_SIZE] = {};
                for (int v = 0; v < n; ++v) ICTL[kIctlVarFlag + 2 * v] = 1;  // variables 1, 3, 5, ...
                for (int o = 0; o < sel.nobs; ++o) ICTL[kIctlObsFlag + o] = sel.selected(o) ? 1 : 0;
                Storage w, wref;
                std::memset(&w, 0xA5, sizeof w);
                std::memset(&wref, 0xA5, sizeof wref);
                float RES[TORVEX_RES_SIZE], RESref[TORVEX_RES_SIZE];
                int nn = 0, m = 0, nref = 0, mref = 0;
                read_flags(ICTL, kNvar, sel.nobs, w, &nn, &m);
                torvex_reference::read_flags(ICTL, kNvar, sel.nobs, wref, &nref, &mref);
                ASSERT_EQ(nn, n);
                ASSERT_EQ(m, mref);
                moments_path(dat.data(), kNvar, sel.nobs, nn, m, w, RES, wide);
                torvex_reference::moments(dat.data(), kNvar, sel.nobs, nref, mref, wref, RESref);
                for (int j = 0; j < m; ++j) {
                    for (int p = 0; p < n; ++p)
                        ASSERT_TRUE(same_bits(w.XSEL[p + kLdX * j], wref.XSEL[p + kLdX * j]))
                            << "XSEL(" << p + 1 << ", " << j + 1 << ")";
                    for (int p = n; p < (n > kGatheredMaxN ? kPadRows : n); ++p)
                        ASSERT_EQ(bits(w.XSEL[p + kLdX * j]), 0u) << "padding XSEL(" << p + 1 << ", " << j + 1 << ")";
                }
                for (int p = 0; p < n; ++p) {
                    ASSERT_TRUE(same_bits(w.XMEAN[p], wref.XMEAN[p])) << "XMEAN(" << p + 1 << ")";
                    // RES holds the one NaN to_res stores, the straightforward form the processor's own
                    ASSERT_TRUE(same_bits(RES[kResMean + p], to_res(wref.XMEAN[p]))) << "mean " << p + 1;
                    ASSERT_TRUE(same_bits(RES[kResVar + p], to_res(wref.COV[p + kLd * p]))) << "variance " << p + 1;
                }
                for (int q = 0; q < n; ++q)
                    for (int p = 0; p < n; ++p) {
                        ASSERT_TRUE(same_bits(w.COV[p + kLd * q], wref.COV[p + kLd * q]))
                            << "COV(" << p + 1 << ", " << q + 1 << ")";
                        ASSERT_TRUE(same_bits(w.COR[p + kLd * q], wref.COR[p + kLd * q]))
                            << "COR(" << p + 1 << ", " << q + 1 << ")";
                    }
            }
}

TEST(Moments, OnlyFlagValueOneSelects) {
    Storage w;
    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {};
    const int varFlags[] = {1, 0, 2, -1, 1, 1};
    const int obsFlags[] = {1, 1, 3, 1};
    for (int v = 0; v < 6; ++v) ICTL[kIctlVarFlag + v] = varFlags[v];
    for (int o = 0; o < 4; ++o) ICTL[kIctlObsFlag + o] = obsFlags[o];
    ICTL[kIctlVarFlag + 6] = 1;  // beyond NVAR: not read
    int n = -1, m = -1;
    read_flags(ICTL, 6, 4, w, &n, &m);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m, 3);
    read_flags(ICTL, 0, -4, w, &n, &m);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(m, 0);
}

}  // namespace
