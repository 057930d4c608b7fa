// The settle test of the steered search: which counts the enclosures of the searches decide
// without taking them. Rows stand a little inside and a little outside the margin, so that a
// margin of 0, or one too small or too large by a factor of two, fails a row.
#include "steered_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

}  // namespace
