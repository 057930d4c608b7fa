// The steered search: bisect's searches played through on estimates of the eigenvalues, then
// confirmed by counts taken side by side. Its results are those of the tree search, or it falls
// and the tree search runs.
//
// Words used here and in steered_search.cpp:
//   estimate   an approximate eigenvalue (estimates.h). It decides which trial points are
//              counted together, never what a count or a result is.
//   play       the searches run through on the estimates: each count taken to fall on the side
//              of its trial point that the estimate is on. A chain of additions with no division.
//   decision   the side a count falls on at one level of a search: the outer end moves (a count
//              under i) or the inner end does (a count of i or more).
//   assumed    what the play took a count to be, as far as it matters: under i, or min(kappa, |M|).
//   fill       the inner end a count of search i gives a later eigenvalue j > i, E(j) := x,
//              wherever the count reaches j. Its count kappa is settled, if at all, as a count of
//              search kappa: by the enclosures of kappa and kappa + 1.
//   enclosure  the final bracket of a search, its ends the trial points the play moved last: the
//              eigenvalue lies within it if the counts at its ends are right.
//   settle     confirm an assumed count without taking it: its trial point lies farther than the
//              margin from the enclosures that decide it.
//   group      kGroup trial points whose counts are taken side by side and checked.
//   hold       every count taken agrees with the play, so its results stand; otherwise the play
//              falls, and the tree search (tree_search.h) runs from the start.
// And in the tree search: a stretch is three halvings counted at once as a tree of seven trial
// points; a walk takes a stretch's counts one after another, as the plain search takes them.
#ifndef TORVEX_EIGEN_STEERED_SEARCH_H
#define TORVEX_EIGEN_STEERED_SEARCH_H

#include "colmajor.h"
#include "lanes.h"

#include <cmath>

namespace torvex_internal {

// ---- Ranges and margins ------------------------------------------------------------------------

// Orders up to this get estimates and a play: all that torvex solves.
constexpr int kMaxEstimated = 10;

// The play's range of ||T||: kPlayNormMin < ||T|| < kPlayNormMax. The play keeps trial points
// scaled by 2^L (L < kMaxLevels) and the estimates work on T / ||T||; in this range no value of
// either overflows or becomes subnormal, so rounding commutes with the scaling.
constexpr double kPlayNormMin = 0x1p-900, kPlayNormMax = 0x1p900;

// A tol of at least kPlayTolMin ||T|| ends every search within kMaxLevels halvings: the first
// bracket is 2 ||T|| wide, and 2^(1 - 49) ||T|| is no wider than tol.
constexpr double kPlayTolMin = 0x1p-48;
constexpr int kMaxLevels = 52;

// The margin of the settled counts, kSettleMargin ||T||, and the range kSettleNormMax above which
// nothing is settled. A count in floating point is exact for a nearby matrix: with
// fl(a op b) = (a op b)(1 + r), |r| <= u = 2^-53, the computed terms q(j) divided by the positive
// (1 + r) factors of their own subtraction and of d(j) - x satisfy the recurrence exactly for the
// same d and x and e(j)^2 changed by a factor within 1 +- 4.1u, so they have the same signs and
// zeros (a zero term and the skip after it are the recurrence's limit for a term tending to +0).
// Underflow in e(j)^2 / q(j) changes d(j) by at most 2^-1074, and an overflow to infinity is the
// limit of a q(j) within ||T||^2 2^-1023 of 0; with kPlayNormMin < ||T|| < kSettleNormMax both are
// below 2^-170 ||T||. So by Weyl's theorem the count at x is the number of eigenvalues of T at or
// above x for a matrix within delta = 4.2u ||T|| + 2^-170 ||T|| < 2^-48 ||T|| of T: it is exactly
// the number of eigenvalues of T above x wherever x lies farther than delta from each of them.
// The ends of the final bracket of a search, with the counts the play gave them, enclose its
// eigenvalue within delta; a point farther than 2 delta from that enclosure is farther than delta
// from the eigenvalue, and its count follows. The margin is 2^-47 ||T||, above 2 delta.
constexpr double kSettleMargin = 0x1p-47;
constexpr double kSettleNormMax = 0x1p500;
static_assert(kSettleMargin >= 2 * (4.2 * 0x1p-53 + 0x1p-170), "the margin must cover twice delta");

// The margin of the settled counts for ||T|| = norm: infinite, nothing settled, from
// kSettleNormMax on.
inline double settle_margin(double norm) { return norm < kSettleNormMax ? kSettleMargin * norm : HUGE_VAL; }

// From a tol of kSettleByOrderTol ||T|| on, the points settle by their place in their search
// (Play::settle): two points that moved the same end of a search lie at least tol / 2 - 2^-53 ||T||
// apart (the bracket halved was wider than tol; its midpoint is rounded by at most half a unit of
// ||T||), and the settle test asks for more than the margin, itself rounded, plus two such units.
// Half of it would leave points within the margin (a test fails).
constexpr double kSettleByOrderTol = 0x1p-45;
static_assert(kSettleByOrderTol / 2 - 0x1p-53 > kSettleMargin + 0x1p-52, "same-end points lie beyond the margin");

// Trial points counted side by side. A search leaves about two points to count, so at order 10 all
// of them make one group, which keeps the divider busy throughout (a group of 16 and one of 4
// after it left it waiting on the chains of the second).
constexpr int kGroup = 20;
constexpr int kTail = 3;  // levels of a search played with the checks of its end

// The searches of tree_search played on the estimates est(0..|M|-1) of E(1..|M|) and confirmed,
// for tol >= kPlayTolMin ||T|| and kPlayNormMin < ||T|| < kPlayNormMax (F = +-||T||). True: the
// play held and E holds the tree search's results. False: E is spoilt and the searches must run
// again from the start. Without SSE2 there is no play: always false. blend = false keeps the
// selections of the play to SSE2 (choose), true takes blend where the processor has it (the same
// bits either way); the tests run each.
bool steered_search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                    double F, const double* est, bool blend = true);

// For the tests: steered_search with every search settled both by order (from a tol of
// kSettleByOrderTol ||T||) and by the settle test of each point; false where the two leave
// different points to count. *compared is raised by the searches settled by order. Without SSE2
// there is no play: always true.
bool settles_agree(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                   double F, const double* est, int* compared, bool blend = true);

#if defined(__SSE2__)

// The settle test, lane by lane, for trial points y of search r in the play's coordinate (the
// outer end above, eigenvalues descending) and ||T|| = norm, with assumed = -r (a count under r)
// or r (a count of r, at most |M|): all ones where the count follows from the enclosures. A count
// under r follows above outer_r + margin; a count of r below inner_r - margin and above
// outer_next + margin, where [inner_r, outer_r] is the enclosure of search r, outer_next the
// outer end of search r + 1 (-infinity after the last search) and margin = settle_margin(norm).
// Any other assumed value (a fill) is never settled.
inline __m128d settles(__m128d y, __m128d assumed, int r, double inner_r, double outer_r, double outer_next,
                       double norm) {
    const double margin = settle_margin(norm);
    const __m128d under = _mm_cmpeq_pd(assumed, _mm_set1_pd(-r)), count = _mm_cmpeq_pd(assumed, _mm_set1_pd(r));
    const __m128d above_r = _mm_cmpgt_pd(y, _mm_set1_pd(outer_r + margin));
    const __m128d below_r = _mm_cmplt_pd(y, _mm_set1_pd(inner_r - margin));
    const __m128d above_next = _mm_cmpgt_pd(y, _mm_set1_pd(outer_next + margin));
    return _mm_or_pd(_mm_and_pd(under, above_r), _mm_and_pd(_mm_and_pd(count, below_r), above_next));
}

#endif

}  // namespace torvex_internal

#endif
