// The settle test of the steered search: which counts the enclosures of the searches decide
// without taking them. Rows stand a little inside and a little outside the margin, so that a
// margin of 0, or one too small or too large by a factor of two, fails a row.
#include "steered_search.h"

#include "data/matrix_kinds.h"
#include "estimates.h"
#include "phases.h"
#include "reference/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace torvex_internal;

namespace {

// The margin the argument in steered_search.h gives: twice delta < 2^-48 ||T||, as 2^-47 ||T||,
// up to ||T|| = 2^500; beyond, the argument does not hold and nothing is settled.
[[maybe_unused]] double argued_margin(double norm) { return norm < 0x1p500 ? 0x1p-47 * norm : INFINITY; }

struct Row {
    const char* name;
    double norm;
    // the enclosure of search r = 2 and the outer end of search 3, in units of norm
    double inner, outer, outer_next;
    double assumed;  // -2: a count under 2; 2: a count of 2; else a fill
    // the trial point: `at` (inner, outer or outer_next) plus `margins` margins, plus `eighths`
    // eighths of a margin
    char at;
    double margins, eighths;
    bool settled;
};

[[maybe_unused]] const Row kRows[] = {
    {"under, above the outer end by the margin and an eighth", 3.0, 0.25, 0.5, -0.25, -2, 'o', 1, 1, true},
    {"under, above the outer end by seven eighths of the margin", 3.0, 0.25, 0.5, -0.25, -2, 'o', 1, -1, false},
    {"under, above the outer end by half the margin", 3.0, 0.25, 0.5, -0.25, -2, 'o', 0, 4, false},
    {"under, at the outer end", 3.0, 0.25, 0.5, -0.25, -2, 'o', 0, 0, false},
    {"under, far above", 3.0, 0.25, 0.5, -0.25, -2, 'o', 0, 1 << 20, true},
    {"under, within the enclosure", 3.0, 0.25, 0.5, -0.25, -2, 'i', 0, 4, false},
    {"count, below the inner end by the margin and an eighth", 3.0, 0.25, 0.5, -0.25, 2, 'i', -1, -1, true},
    {"count, below the inner end by seven eighths of the margin", 3.0, 0.25, 0.5, -0.25, 2, 'i', -1, 1, false},
    {"count, below the inner end by half the margin", 3.0, 0.25, 0.5, -0.25, 2, 'i', 0, -4, false},
    {"count, above the next outer end by the margin and an eighth", 3.0, 0.25, 0.5, -0.25, 2, 'n', 1, 1, true},
    {"count, above the next outer end by seven eighths of the margin", 3.0, 0.25, 0.5, -0.25, 2, 'n', 1, -1,
     false},
    {"count, above the next outer end by half the margin", 3.0, 0.25, 0.5, -0.25, 2, 'n', 0, 4, false},
    {"count, at the next outer end", 3.0, 0.25, 0.5, -0.25, 2, 'n', 0, 0, false},
    {"count, above the outer end", 3.0, 0.25, 0.5, -0.25, 2, 'o', 1, 1, false},
    {"count after the last search", 3.0, 0.25, 0.5, -INFINITY, 2, 'i', -1, -1, true},
    {"a fill is never settled", 3.0, 0.25, 0.5, -0.25, 3, 'i', -1, -1, false},
    {"a fill under 3 is never settled", 3.0, 0.25, 0.5, -0.25, -3, 'o', 1, 1, false},
    {"small norm, outside", 0x1p-890, 0.25, 0.5, -0.25, -2, 'o', 1, 1, true},
    {"small norm, inside", 0x1p-890, 0.25, 0.5, -0.25, -2, 'o', 1, -1, false},
    {"norm just below 2^500, outside", 0x1.fffffffffffffp499, 0.25, 0.5, -0.25, 2, 'i', -1, -1, true},
    {"norm just below 2^500, inside", 0x1.fffffffffffffp499, 0.25, 0.5, -0.25, 2, 'i', -1, 1, false},
    {"norm 2^500: nothing settled", 0x1p500, 0.25, 0.5, -0.25, -2, 'o', 0, 1 << 20, false},
    {"norm 2^500, count: nothing settled", 0x1p500, 0.25, 0.5, -INFINITY, 2, 'i', 0, -(1 << 20), false},
};

TEST(SteeredSearch, SettleTestAtItsMargin) {
#if defined(__SSE2__)
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const double inner = row.inner * row.norm, outer = row.outer * row.norm, next = row.outer_next * row.norm;
        const double margin = argued_margin(row.norm);
        const double base = row.at == 'i' ? inner : row.at == 'o' ? outer : next;
        const double offset = std::isinf(margin) ? row.eighths * 0x1p-50 * row.norm
                                                 : row.margins * margin + row.eighths * (margin / 8);
        const double y = base + offset;
        if (row.eighths != 0) { ASSERT_NE(y, base + row.margins * margin) << "the row must stand off the margin"; }
        const __m128d ok = settles(_mm_set1_pd(y), _mm_set1_pd(row.assumed), 2, inner, outer, next, row.norm);
        EXPECT_EQ(_mm_movemask_pd(ok), row.settled ? 3 : 0) << "y = " << y;
    }
    EXPECT_EQ(settle_margin(3.0), argued_margin(3.0));
#else
    GTEST_SKIP() << "the steered search needs SSE2";
#endif
}

// Settling by the place of the points in their search leaves the very points the settle test
// leaves, at tolerances from kSettleByOrderTol ||T|| up, for spectra apart, clustered and
// repeated (fills, and inner points next to the following search), both ends, and estimates that
// are right and that are off by a few tolerances (plays that turn where the searches do not).
// With kSettleByOrderTol too small, points that moved the same end come closer than the margin
// and the settle test leaves more of them.
TEST(SteeredSearch, SettlingByOrderLeavesWhatTheSettleTestLeaves) {
#if defined(__SSE2__)
    torvex_test::Random random(0x5e771e);
    const double kTols[] = {kSettleByOrderTol, 1.5 * kSettleByOrderTol, 0x1p-30, 1e-7, 1e-3};
    int compared = 0;
    for (int n = 3; n <= kMaxEstimated; ++n)
        for (int rep = 0; rep < 60; ++rep) {
            std::vector<double> d(n), e(n - 1), e2(n - 1);
            const int kind = rep % 3;  // apart, clustered, repeated (a zero splits T)
            for (int i = 0; i < n; ++i) d[i] = kind == 1 ? 1.0 + 1e-6 * random.symmetric() : random.symmetric();
            for (int i = 0; i + 1 < n; ++i) {
                e[i] = kind == 1 ? 1e-6 * random.symmetric() : random.symmetric();
                if (kind == 2 && i == n / 2) e[i] = 0.0;
                e2[i] = e[i] * e[i];
            }
            if (kind == 2)
                for (int i = 0; i < n / 2; ++i) d[n - 1 - i] = d[i];  // a copy of the leading block, reversed
            double norm = 0.0;
            for (int i = 0; i < n; ++i)
                norm = std::max(norm, (i > 0 ? std::fabs(e[i - 1]) : 0.0) + std::fabs(d[i]) + (i + 1 < n ? std::fabs(e[i]) : 0.0));
            std::vector<double> u(n);
            ASSERT_TRUE(estimate_eigenvalues(n, {d.data()}, {e2.data()}, norm, u.data()));
            for (double tol_factor : kTols)
                for (int M : {n, -n, 1, -(n / 2)}) {
                    const double tol = tol_factor * norm;
                    const int mabs = M < 0 ? -M : M;
                    std::vector<double> est(n);
                    for (int k = 0; k < n; ++k) {
                        est[k] = M > 0 ? u[k] : u[n - 1 - k];
                        if (rep % 4 == 3) est[k] += (k % 3 - 1) * 3.0 * tol;  // off by a few tolerances
                    }
                    const double F = M > 0 ? norm : -norm;
                    std::vector<double> E(mabs, -F);
                    SCOPED_TRACE(testing::Message() << "n=" << n << " rep=" << rep << " tol=" << tol_factor << " M=" << M);
                    const bool blend = rep % 2 == 0;  // the selections of the play either way
                    EXPECT_TRUE(settles_agree(n, M, tol, {d.data()}, {e2.data()}, {E.data()}, F, est.data(), &compared, blend));
                }
        }
    EXPECT_GT(compared, 20000);  // most searches play through to their settling
#else
    GTEST_SKIP() << "the steered search needs SSE2";
#endif
}

// The play's selections by blend (where the processor has it) and by choose give the same bits:
// the same results, and the same play held or fallen, for spectra apart and clustered, estimates
// right and off by a few tolerances, at tolerances down to the least the play takes.
TEST(SteeredSearch, BlendAndChooseGiveTheSamePlay) {
#if defined(__SSE2__)
    torvex_test::Random random(0xb1e7d);
    int held = 0, cases = 0;
    for (int n = 2; n <= kMaxEstimated; ++n)
        for (int rep = 0; rep < 40; ++rep) {
            std::vector<double> d(n), e(n - 1), e2(n - 1);
            const bool clustered = rep % 2 == 1;
            for (int i = 0; i < n; ++i) d[i] = clustered ? 1.0 + 1e-5 * random.symmetric() : random.symmetric();
            for (int i = 0; i + 1 < n; ++i) {
                e[i] = clustered ? 1e-5 * random.symmetric() : random.symmetric();
                e2[i] = e[i] * e[i];
            }
            double norm = 0.0;
            for (int i = 0; i < n; ++i)
                norm = std::max(norm, (i > 0 ? std::fabs(e[i - 1]) : 0.0) + std::fabs(d[i]) + (i + 1 < n ? std::fabs(e[i]) : 0.0));
            std::vector<double> u(n);
            ASSERT_TRUE(estimate_eigenvalues(n, {d.data()}, {e2.data()}, norm, u.data()));
            for (double tol_factor : {kPlayTolMin, 1e-7, 1e-3})
                for (int M : {n, -n, 1, -1}) {
                    const double tol = tol_factor * norm, F = M > 0 ? norm : -norm;
                    const int mabs = M < 0 ? -M : M;
                    std::vector<double> est(n);
                    for (int k = 0; k < n; ++k) est[k] = (M > 0 ? u[k] : u[n - 1 - k]) + (rep % 4 == 3 ? (k % 3 - 1) * 3.0 * tol : 0.0);
                    std::vector<double> Eb(mabs, -F), Ec(mabs, -F);
                    const bool by_blend = steered_search(n, M, tol, {d.data()}, {e2.data()}, {Eb.data()}, F, est.data(), true);
                    const bool by_choose = steered_search(n, M, tol, {d.data()}, {e2.data()}, {Ec.data()}, F, est.data(), false);
                    SCOPED_TRACE(testing::Message() << "n=" << n << " rep=" << rep << " tol=" << tol_factor << " M=" << M);
                    ASSERT_EQ(by_blend, by_choose);
                    if (by_blend) {
                        for (int k = 0; k < mabs; ++k) ASSERT_EQ(std::memcmp(&Eb[k], &Ec[k], sizeof(double)), 0) << "E(" << k + 1 << ")";
                    }
                    held += by_blend;
                    ++cases;
                }
        }
    EXPECT_GT(held, cases / 2);  // most plays hold, so that their results are compared
#else
    GTEST_SKIP() << "the steered search needs SSE2";
#endif
}

// A fill is settled by the enclosures of the search of its count, but never by the enclosure
// whose inner end it is. Estimates exact but for that of E(i + 1), placed on an inner trial point y
// of search i that lies above lambda(i + 1) (its count is i): the play fills E(i + 1) with y
// wrongly, and the search for E(i + 1), whose estimate is its first inner end, moves only its
// outer end, every count of it right. Its enclosure then rests on the count at y alone; that
// count must be taken, and the play must fall, in every such case, the bisection giving the
// reference's bits. Settling the fill at the inner end of that enclosure, or any fill
// unconditionally, lets the play stand with a wrong E(i + 1).
TEST(SteeredSearch, FillAtTheInnerEndOfAnEnclosureIsCounted) {
    torvex_test::Random random(0xf111ed);
    int cases = 0, fell = 0;
    for (int n = 3; n <= kMaxEstimated; ++n)
        for (int rep = 0; rep < 40; ++rep) {
            const int ld = n;
            std::vector<double> WK1(ld * 6);
            double* d = WK1.data() + ld * (torvex_internal::kD - 1);
            double* e = WK1.data() + ld * (torvex_internal::kE - 1);
            for (int k = 0; k < n; ++k) d[k] = random.symmetric();
            for (int k = 0; k + 1 < n; ++k) e[k] = random.symmetric();
            std::vector<double> exact(n), W0 = WK1;
            torvex_reference::bisect(n, ld, n, 0.0, W0.data(), exact.data());
            for (int i = 1; i < n; ++i) {
                // the trial points of search i: those of searches 1..i after those of 1..i-1
                std::vector<double> W = WK1, E(n), trials(64 * n);
                int before = 0, ntrials = 0;
                if (i > 1) torvex_reference::bisect(n, ld, i - 1, 1e-7, W.data(), E.data(), trials.data(), &before);
                W = WK1;
                torvex_reference::bisect(n, ld, i, 1e-7, W.data(), E.data(), trials.data(), &ntrials);
                // its inner points (a count of at least i) in the order taken; the last is the inner
                // end of its enclosure, always counted
                std::vector<double> inner;
                for (int k = before; k < ntrials; ++k)
                    if (trials[k] <= exact[i - 1]) inner.push_back(trials[k]);
                if (inner.size() < 2) continue;
                const double y = inner[inner.size() - 2];
                if (!(y > exact[i])) continue;  // a fill there would be right
                std::vector<double> est(exact);
                est[i] = y;
                SCOPED_TRACE(testing::Message() << "n=" << n << " rep=" << rep << " i=" << i);
                std::vector<double> Ws = WK1, Wref = WK1, Es(n), Eref(n);
                bool held = true;
                torvex_internal::bisect_steered(n, ld, n, 1e-7, Ws.data(), Es.data(), est.data(), &held);
                torvex_reference::bisect(n, ld, n, 1e-7, Wref.data(), Eref.data());
                for (int k = 0; k < n; ++k) ASSERT_EQ(std::memcmp(&Es[k], &Eref[k], sizeof(double)), 0) << "E(" << k + 1 << ")";
                fell += !held;
                ++cases;
            }
        }
    EXPECT_GT(cases, 300);
    EXPECT_EQ(fell, cases);  // (without SSE2 there is no play, and every case falls)
}

}  // namespace
