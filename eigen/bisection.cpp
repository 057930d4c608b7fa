#include "colmajor.h"
#include "lanes.h"
#include "estimates.h"
#include "phases.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvex_internal {

namespace {

// nu(x): the number of non-negative terms of q(1) = d(1) - x,
// q(j+1) = (d(j+1) - x) - e(j)^2 / q(j). A zero term counts and skips the next term,
// which then starts afresh; NaN terms do not count.
int sturm_count(int n, const Vec<double>& d, const Vec<double>& e2, double x) {
    int count = 0;
    int j = 1;
    double q = d(1) - x;
    for (;;) {
        if (q >= 0.0) ++count;
        if (q == 0.0) {
            j += 2;
            if (j > n) break;
            q = d(j) - x;
        } else {
            j += 1;
            if (j > n) break;
            q = (d(j) - x) - e2(j - 1) / q;
        }
    }
    return count;
}

// One stretch of the search along the tree, one count after another exactly as the plain
// search takes them: kappa(k) is the count at node k in the form of the search (eigenvalues
// at or above px(k) for M > 0, below it for M < 0). Moves F, G and x, makes the fills, and
// returns true when the search for E(i) has ended.
template <int Levels, typename Kappa>
bool walk(int i, int mabs, double tol, Kappa kappa, const Vec<double>& E, double& F, double& G, double& x) {
    int k = 0;
    for (int level = 1;; ++level) {
        const int kap = kappa(k);
        if (kap < i) {
            F = x;
            k = 2 * k + 1;
        } else {
            G = x;
            const int last = std::min(kap, mabs);
            for (int j = i; j <= last; ++j) E(j) = x;
            k = 2 * k + 2;
        }
        x = (G + F) * 0.5;
        if (!(std::fabs(G - F) > tol)) return true;
        if (level == Levels) return false;
        if (x == G || x == F) return true;
    }
}

#if defined(__SSE2__)

// The search goes three halvings at a time. Every trial point it may reach in them, the seven
// nodes of a tree, is counted at once: each count is a chain of dependent divisions, and
// independent chains keep the divider busy where one would leave it waiting. Seven counts
// take four pairs of lanes, about as much as the divider does while one chain runs. The
// stretch ends at one of eight leaves, nodes 7..14.
//
// A stretch whose counts make no fill beyond E(i) (a fill of E(i) itself is overwritten by
// its result) and whose leaf has a width above tol and a
// midpoint strictly between its ends needs no walk: each node on its path holds the leaf and
// so is no narrower, and a midpoint strictly inside the leaf lies strictly inside each of
// them, so none of the walk's stops can have come first. Its leaf follows from the seven
// bits "the count moved the inner end" alone.
struct Path {
    unsigned char leaf;    // node reached after three moves
    unsigned char passed;  // bits of the three nodes counted on the way
};

constexpr std::array<Path, 128> make_paths() {
    std::array<Path, 128> paths{};
    for (int bits = 0; bits < 128; ++bits) {
        int k = 0, passed = 0;
        for (int level = 0; level < 3; ++level) {
            passed |= 1 << k;
            k = 2 * k + 1 + (bits >> k & 1);
        }
        paths[bits] = Path{static_cast<unsigned char>(k), static_cast<unsigned char>(passed)};
    }
    return paths;
}

constexpr std::array<Path, 128> kPaths = make_paths();

// The children of the nodes (f, g, px) in a pair of lanes, in node order: the first child of
// each moves the outer end to its midpoint, the second the inner end.
struct Level {
    __m128d f, g, px;
};

inline void children(const Level& p, Level& lo, Level& hi) {
    const __m128d half = _mm_set1_pd(0.5);
    lo.f = _mm_unpacklo_pd(p.px, p.f);
    lo.g = _mm_unpacklo_pd(p.g, p.px);
    hi.f = _mm_unpackhi_pd(p.px, p.f);
    hi.g = _mm_unpackhi_pd(p.g, p.px);
    lo.px = _mm_mul_pd(_mm_add_pd(lo.f, lo.g), half);
    hi.px = _mm_mul_pd(_mm_add_pd(hi.f, hi.g), half);
}

void search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E, double F) {
    const int mabs = M < 0 ? -M : M;
    const __m128d zero = _mm_setzero_pd();
    alignas(16) double leaf_f[8], leaf_g[8], leaf_px[8];
    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol) {
            while (!(x == G || x == F)) {  // else no double lies strictly inside any more
                // The tree: node 0 in both lanes, nodes 1-2, 3-4, 5-6, and the leaves 7..14.
                Level t0{_mm_set1_pd(F), _mm_set1_pd(G), _mm_set1_pd(x)}, t1, t2[2], t3[4], spare;
                children(t0, t1, spare);
                children(t1, t2[0], t2[1]);
                children(t2[0], t3[0], t3[1]);
                children(t2[1], t3[2], t3[3]);
                for (int p = 0; p < 4; ++p) {
                    _mm_store_pd(leaf_f + 2 * p, t3[p].f);
                    _mm_store_pd(leaf_g + 2 * p, t3[p].g);
                    _mm_store_pd(leaf_px + 2 * p, t3[p].px);
                }
                const __m128d xv[4] = {t0.px, t1.px, t2[0].px, t2[1].px};

                // nu at the four pairs, in the operations of sturm_count lane by lane; a lane
                // that meets a zero term is counted again by sturm_count below.
                __m128d q[4], z[4];
                __m128i c[4];  // minus the counts, in 64-bit lanes
                __m128d dj = _mm_set1_pd(d(1));
                for (int p = 0; p < 4; ++p) {
                    q[p] = _mm_sub_pd(dj, xv[p]);
                    c[p] = _mm_castpd_si128(_mm_cmple_pd(zero, q[p]));
                    z[p] = _mm_cmpeq_pd(q[p], zero);
                }
                for (int j = 2; j <= n; ++j) {
                    dj = _mm_set1_pd(d(j));
                    const __m128d ej = _mm_set1_pd(e2(j - 1));
                    for (int p = 0; p < 4; ++p) q[p] = _mm_sub_pd(_mm_sub_pd(dj, xv[p]), _mm_div_pd(ej, q[p]));
                    for (int p = 0; p < 4; ++p) {
                        c[p] = _mm_add_epi64(c[p], _mm_castpd_si128(_mm_cmple_pd(zero, q[p])));
                        z[p] = _mm_or_pd(z[p], _mm_cmpeq_pd(q[p], zero));
                    }
                }
                // kappa in the lanes: -c for M > 0, n + c for M < 0; then the bits of
                // kappa >= i (the inner end moves) and kappa >= i + 1 (a fill beyond E(i)).
                const __m128i nv = _mm_set1_epi64x(M > 0 ? 0 : n);
                const __m128i one_less = _mm_set1_epi64x(i - 1), at = _mm_set1_epi64x(i);
                int moves = 0, beyond = 0, zeros = 0;
                __m128i kap[4];
                for (int p = 0; p < 4; ++p) {
                    kap[p] = M > 0 ? _mm_sub_epi64(nv, c[p]) : _mm_add_epi64(nv, c[p]);
                    const int shift = p == 0 ? 0 : 2 * p - 1;
                    const int keep = p == 0 ? 1 : 3;
                    moves |= (_mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(one_less, kap[p]))) & keep) << shift;
                    beyond |= (_mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(at, kap[p]))) & keep) << shift;
                    zeros |= _mm_movemask_pd(z[p]) << 2 * p;
                }
                const Path path = kPaths[moves];
                const int leaf = path.leaf - 7;
                const double lf = leaf_f[leaf], lg = leaf_g[leaf], lx = leaf_px[leaf];
                const bool fills = i < mabs && (beyond & path.passed) != 0;
                if (!(zeros | fills) && std::fabs(lg - lf) > tol && lx != lf && lx != lg) {
                    F = lf;
                    G = lg;
                    x = lx;
                    continue;
                }

                // The stretch the walk has to take: node k in lane 0 or k + 1.
                alignas(16) long long kl[8];
                for (int p = 0; p < 4; ++p) _mm_store_si128(reinterpret_cast<__m128i*>(kl + 2 * p), kap[p]);
                alignas(16) double xl[8];
                for (int p = 0; p < 4; ++p) _mm_store_pd(xl + 2 * p, xv[p]);
                for (int l = 0; l < 8; ++l)
                    if (zeros >> l & 1) {
                        const int nu = sturm_count(n, d, e2, xl[l]);
                        kl[l] = M > 0 ? nu : n - nu;
                    }
                const auto kappa = [&](int k) { return static_cast<int>(kl[k == 0 ? 0 : k + 1]); };
                if (walk<3>(i, mabs, tol, kappa, E, F, G, x)) break;
            }
        }
        E(i) = x;
    }
}


// ---- The planned search ----------------------------------------------------------------------
//
// With estimates of the eigenvalues at hand, every trial point of every search is known ahead:
// each count falls on the side of its trial point that the estimate is on. So the whole search
// is first played through on the estimates, a chain of additions that never waits for a
// division; then each count the play assumed is confirmed. If all are, the searches have taken
// exactly the steps of the play, fills included, and its results stand. If one is not, the play
// is discarded and the searches run by trees from the start. The estimates choose which points
// are counted, never what a count or a result is.
//
// Most counts are confirmed without being taken. The count in floating point is exact for a
// nearby matrix: with fl(a op b) = (a op b)(1 + r), |r| <= u = 2^-53, the computed terms q(j)
// divided by the positive (1 + r) factors of their own subtraction and of d(j) - x satisfy the
// recurrence exactly for the same d and x and e(j)^2 changed by a factor within 1 +- 4.1u, so
// they have the same signs and zeros (a zero term and the skip after it are the recurrence's
// limit for a term tending to +0). Underflow in e(j)^2 / q(j) changes d(j) by at most 2^-1074,
// and an overflow to infinity is the limit of a q(j) within ||T||^2 2^-1023 of 0; with
// 2^-900 < ||T|| < 2^500 both are below 2^-170 ||T||. So by Weyl's theorem the count at x is the
// number of eigenvalues of T at or above x for a matrix within delta = 4.2u ||T|| + 2^-170 ||T||
// < 2^-48 ||T|| of T: it is exactly the number of eigenvalues of T above x wherever x lies
// farther than delta from each of them. The ends of the final bracket of search k, with the
// counts the play gave them, enclose eigenvalue k within delta; points farther than 2 delta from
// the enclosures the play assumed their count from are settled by them, and only the others
// are counted: the ends themselves and what lies next to them. If every count taken agrees, the
// enclosures hold, and so does every count they settle.
//
// The play runs in y = s x, s = 1 for M > 0 and -1 for M < 0: the outer end is then above, the
// wanted eigenvalues descend, and negation is exact, so y holds the very doubles of -x, but for
// one: a sum that cancels exactly is +0 in both, so a midpoint 0 in y is +0 in x, not -0. Every
// value here is either nonzero or such a cancellation (no trial point underflows), so a result
// goes back to x as s y + 0, which turns -0 into +0 and leaves everything else alone.

constexpr int kMaxLevels = 52;  // more than the halvings of one search when tol >= 2^-48 ||T||
constexpr int kMaxPoints = kMaxEstimated * kMaxLevels;
constexpr int kGroup = 16;  // trial points counted side by side
constexpr int kTail = 3;    // levels of a search played with the checks of its end

// floor(log2 x) of a positive normal double
inline int exponent_of(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return static_cast<int>(u >> 52) - 1023;
}

// floor(f 2^64) for 0 <= f < 1, from the bits of f: a 32-bit x86 has no SSE2 conversion to a
// 64-bit integer, and its x87 conversion would change the rounding mode.
inline std::uint64_t fraction_bits(double f) {
    std::uint64_t u;
    std::memcpy(&u, &f, sizeof u);
    const int e = exponent_of(f);  // f = 1.m 2^e, e <= -1
    if (u == 0 || e < -64) return 0;
    const std::uint64_t m = (u & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int shift = e + 12;  // f 2^64 = m 2^(e + 12)
    return shift >= 0 ? m << shift : m >> -shift;
}

// Counts at 2 P trial points, checked against the play. want(l) says what the play assumed of
// the count kappa at point l of search i: -i for a count below i (the outer end moves), else the
// count itself as far as it matters, min(kappa, |M|). Returns false on a disagreement.
template <int P = kGroup / 2>
bool check_group(int n, int M, const Vec<double>& d, const Vec<double>& e2, const double* ys, const double* want) {
    const int mabs = M < 0 ? -M : M;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0);
    const __m128d flip = M > 0 ? zero : _mm_set1_pd(-0.0);  // x = s y
    __m128d q[P], c[P], z = zero;
    const __m128d d1 = _mm_set1_pd(d(1));
    for (int p = 0; p < P; ++p) {
        q[p] = _mm_sub_pd(d1, _mm_xor_pd(_mm_load_pd(ys + 2 * p), flip));
        c[p] = _mm_and_pd(_mm_cmple_pd(zero, q[p]), one);
        z = _mm_or_pd(z, _mm_cmpeq_pd(q[p], zero));
    }
    for (int j = 2; j <= n; ++j) {
        const __m128d dj = _mm_set1_pd(d(j)), ej = _mm_set1_pd(e2(j - 1));
        for (int p = 0; p < P; ++p) {
            const __m128d x = _mm_xor_pd(_mm_load_pd(ys + 2 * p), flip);
            q[p] = _mm_sub_pd(_mm_sub_pd(dj, x), _mm_div_pd(ej, q[p]));
        }
        for (int p = 0; p < P; ++p) {
            c[p] = _mm_add_pd(c[p], _mm_and_pd(_mm_cmple_pd(zero, q[p]), one));
            z = _mm_or_pd(z, _mm_cmpeq_pd(q[p], zero));
        }
    }
    if (_mm_movemask_pd(z) != 0) {  // a zero term: every point is counted again, term by term
        for (int l = 0; l < 2 * P; ++l) {
            const int nu = sturm_count(n, d, e2, M > 0 ? ys[l] : -ys[l]);
            const int kap = M > 0 ? nu : n - nu;
            const int w = static_cast<int>(want[l]);
            if (w < 0 ? kap >= -w : std::min(kap, mabs) != w) return false;
        }
        return true;
    }
    const __m128d nv = _mm_set1_pd(n), top = _mm_set1_pd(mabs);
    __m128d differ = zero;
    for (int p = 0; p < P; ++p) {
        const __m128d kap = M > 0 ? c[p] : _mm_sub_pd(nv, c[p]);
        const __m128d w = _mm_load_pd(want + 2 * p);
        const __m128d below = _mm_cmplt_pd(w, zero);
        const __m128d ok = choose(below, _mm_cmplt_pd(kap, _mm_sub_pd(zero, w)), _mm_cmpeq_pd(_mm_min_pd(kap, top), w));
        differ = _mm_or_pd(differ, _mm_andnot_pd(ok, _mm_castsi128_pd(_mm_set1_epi32(-1))));
    }
    return _mm_movemask_pd(differ) == 0;
}

// The searches of search() played on the estimates est(0..|M|-1) of E(1..|M|), for
// tol >= 2^-48 ||T|| and 2^-900 < ||T|| < 2^900, and checked. On true E holds the results; on
// false it is spoilt and the searches must run again from the start.
//
// While the width of a bracket is sure to stay above tol, the play keeps the trial point and the
// end it halves towards scaled by 2^level: y(L+1) = (y(L) + o(L)) / 2 becomes the single
// addition z(L+1) = z(L) + O(L), the same doubles scaled, as rounding commutes with powers of two
// away from overflow and underflow.
bool search_planned(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                    double F, const double* est) {
    const int mabs = M < 0 ? -M : M;
    const double s = M > 0 ? 1.0 : -1.0;
    alignas(16) double py[kMaxPoints + kMaxEstimated + kGroup], want[kMaxPoints + kMaxEstimated + kGroup];
    int t = 0;
    const __m128d half = _mm_set_sd(0.5), two = _mm_set_sd(2.0), tolv = _mm_set_sd(tol);
    const __m128d ones[2] = {_mm_setzero_pd(), _mm_castsi128_pd(_mm_set1_epi32(-1))};
    // Eigenvalue k (of s T, descending) lies above below[k] + slack / 2 and under above[k] - slack / 2;
    // slack = 2 delta. Beyond the range of the argument above nothing is settled.
    const double norm = std::fabs(F);
    const double slack = norm < 0x1p500 ? 0x1p-47 * norm : HUGE_VAL;
    double below[kMaxEstimated + 1], above[kMaxEstimated + 2];
    int from[kMaxEstimated + 1], to[kMaxEstimated + 1];  // the points of search i: from[i] .. to[i] - 1

    // The counts the enclosures settle: above enclosure r for want -r (a count under r), and for
    // want r below enclosure r and above enclosure r + 1. The others (the fills among them) are
    // queued and taken side by side, a group at a time, while later searches are played.
    double* const qy = py;  // the queue, in place: it never passes the point being settled
    double* const qw = want;
    int queued = 0, checked = 0;
    const auto settle = [&](int r) {
        const __m128d out = _mm_set1_pd(-r), in = _mm_set1_pd(r);
        const __m128d A = _mm_set1_pd(above[r]), B = _mm_set1_pd(below[r]), C = _mm_set1_pd(above[r + 1]);
        for (int l = from[r]; l < to[r]; l += 2) {  // a last single point beside the next one
            const __m128d y = _mm_load_pd(py + l), w = _mm_load_pd(want + l);
            const __m128d ok = _mm_or_pd(_mm_and_pd(_mm_cmpeq_pd(w, out), _mm_cmpgt_pd(y, A)),
                                         _mm_and_pd(_mm_and_pd(_mm_cmpeq_pd(w, in), _mm_cmplt_pd(y, B)),
                                                    _mm_cmpgt_pd(y, C)));
            // both points written, the place moving on past each one not settled: without
            // branches, as which points are settled is a coin toss for the predictor
            const int open = ~(_mm_movemask_pd(ok) | (l + 1 < to[r] ? 0 : 2));
            qy[queued] = py[l];
            qw[queued] = want[l];
            queued += open & 1;
            qy[queued] = py[l + 1];
            qw[queued] = want[l + 1];
            queued += open >> 1 & 1;
        }
    };

    const auto take_groups = [&] {  // every whole group queued
        for (; queued - checked >= kGroup; checked += kGroup)
            if (!check_group(n, M, d, e2, qy + checked, qw + checked)) return false;
        return true;
    };

    double Fy = s * F;
    for (int i = 1; i <= mabs; ++i) {
        const double Gy = s * E(i);
        double y = (Fy + Gy) * 0.5;
        const double w0 = std::fabs(Gy - Fy);
        t += t % 2;  // each search's points from an even place, for the pairs above
        from[i] = to[i] = t;
        if (!(w0 > tol)) {
            E(i) = s * y + 0.0;
            below[i] = Gy - slack;
            above[i] = Fy + slack;
            if (i > 1) settle(i - 1);
            continue;
        }
        // The bits of the estimate's place in the bracket, from the outer end: bit L is the
        // decision at level L, 1 where the estimate is in the inner half and the count moves the
        // outer end. The width after level L is w0 2^-(L+1) give or take a few rounding units.
        const double mu = s * est[i - 1];
        double place = (Fy - mu) / (Fy - Gy);
        if (!(place >= 0.0)) place = 0.0;
        if (!(place < 1.0)) place = 0x1.fffffffffffffp-1;
        const std::uint64_t bits = fraction_bits(place);  // decision L at bit 63 - L
        const std::uint64_t turns = bits ^ (bits << 1);  // bit 63 - L: decisions L and L + 1 differ
        // levels 0 .. sure - 1 leave a width of about w0 2^-(L+1), surely above 2 tol
        const int sure = std::max(0, exponent_of(w0) - exponent_of(tol) - 2);
        const int first = t;
        const double wants[2] = {static_cast<double>(i), -static_cast<double>(i)};

        // Levels 0 .. sure - 1, scaled: z = 2^L y(L), O = 2^L o(L), where o(L) is the end that
        // level L keeps, the one y(L + 1) lies halfway to. It stays o(L) while the decisions go
        // the same way and becomes y(L) where they turn.
        __m128d z = _mm_set_sd(y), O = choose(ones[bits >> 63], _mm_set_sd(Gy), _mm_set_sd(Fy));
        __m128d scale = _mm_set_sd(1.0);
        for (int L = 0; L < sure; ++L) {
            _mm_store_sd(py + t, _mm_mul_sd(z, scale));
            want[t++] = wants[(bits << L) >> 63];
            const __m128d turn = ones[(turns << L) >> 63];
            const __m128d zn = _mm_add_sd(z, O);
            O = _mm_mul_sd(choose(turn, z, O), two);
            z = zn;
            scale = _mm_mul_sd(scale, half);
        }
        // The search ends at one of the next kTail levels (w0 / tol lies in [2^(sure + 1),
        // 2^(sure + 3)) when sure > 0, below 4 when sure = 0): they are played unconditionally,
        // and the first whose width is no more than tol ends the search. The points after it are
        // not counted.
        __m128d yv = _mm_mul_sd(z, scale), ov = _mm_mul_sd(O, scale);
        alignas(16) double ends_y[kTail], ends_f[kTail];
        int stops = 0;
        for (int k = 0; k < kTail; ++k) {
            const int L = sure + k;
            _mm_store_sd(py + t + k, yv);
            want[t + k] = wants[(bits << L) >> 63];
            const __m128d yn = _mm_mul_sd(_mm_add_sd(yv, ov), half);
            stops |= (_mm_movemask_pd(_mm_cmpngt_sd(magnitude(_mm_sub_sd(yv, ov)), tolv)) & 1) << k;
            ends_f[k] = _mm_cvtsd_f64(choose(ones[(bits << L) >> 63], yv, ov));  // the outer end then
            ends_y[k] = _mm_cvtsd_f64(yn);
            ov = choose(ones[(turns << L) >> 63], yv, ov);
            yv = yn;
        }
        if (stops == 0) return false;  // not where the widths say it must end
        const int last = __builtin_ctz(static_cast<unsigned>(stops));
        t += last + 1;
        Fy = ends_f[last];
        yv = _mm_set_sd(ends_y[last]);
        E(i) = s * _mm_cvtsd_f64(yv) + 0.0;
        // the inner end: the point of the last level that moved it, else where it started
        const int levels = t - first;  // 0 .. levels - 1 played, at bits 63 .. 64 - levels
        const std::uint64_t inner = ~bits & ~0ULL << (64 - levels);
        below[i] = (inner != 0 ? py[first + 63 - __builtin_ctzll(inner)] : Gy) - slack;
        above[i] = Fy + slack;

        // The fills beyond E(i) the play makes (E(i) itself is overwritten above): a count of
        // at least j > i wherever the estimate of E(j) is at or beyond an inner trial point, in
        // the order of the points. Rare: only points below the estimate of E(i + 1) can fill.
        const __m128d next = _mm_set1_pd(i < mabs ? s * est[i] : -HUGE_VAL);
        // bit 63 - L for the point of level L, as the decisions
        std::uint64_t fills = 0;
        for (int l = first; l < t; l += 2) {
            const unsigned m = static_cast<unsigned>(_mm_movemask_pd(_mm_cmple_pd(_mm_loadu_pd(py + l), next)));
            fills |= static_cast<std::uint64_t>((m & 1) << 1 | m >> 1) << (62 - (l - first));
        }
        fills &= ~bits & ~0ULL << (64 - (t - first));  // inner decisions of this search's levels
        while (fills != 0) {
            const int L = __builtin_clzll(fills);
            fills &= ~(1ULL << (63 - L));
            const int l = first + L;
            int kappa = i + 1;
            while (kappa < mabs && s * est[kappa] >= py[l]) ++kappa;
            for (int j = i + 1; j <= kappa; ++j) E(j) = s * py[l];
            want[l] = kappa;
        }
        to[i] = t;
        py[t] = py[t - 1];  // the neighbour of a last single point
        want[t] = want[t - 1];
        if (i > 1) settle(i - 1);
        if (!take_groups()) return false;
    }
    above[mabs + 1] = -HUGE_VAL;  // no count reaches |M| + 1
    settle(mabs);
    if (!take_groups()) return false;
    // the rest in a group of 4, 8 or 16, the points beyond them copies of the last
    const int rest = queued - checked;
    if (rest == 0) return true;
    for (int l = queued; l < checked + kGroup; ++l) {
        qy[l] = qy[queued - 1];
        qw[l] = qw[queued - 1];
    }
    const double* y = qy + checked;
    const double* w = qw + checked;
    return rest <= 4 ? check_group<2>(n, M, d, e2, y, w)
                     : rest <= 8 ? check_group<4>(n, M, d, e2, y, w) : check_group(n, M, d, e2, y, w);
}

#else

// Without SSE2 nothing runs side by side: the search takes one count at a time, a walk of
// one level.
void search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E, double F) {
    const int mabs = M < 0 ? -M : M;
    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol) {
            const auto kappa = [&](int) {
                const int nu = sturm_count(n, d, e2, x);
                return M > 0 ? nu : n - nu;
            };
            while (!(x == G || x == F))
                if (walk<1>(i, mabs, tol, kappa, E, F, G, x)) break;
        }
        E(i) = x;
    }
}

#endif

}  // namespace

namespace {

// bisect, its play steered by the given estimates of all N eigenvalues in descending order, or by
// the solver's own where there are none; *held tells whether the play held.
double bisect_core(int N, int LDA, int M, double EPS, double* WK1, double* E_, const double* given, bool* held) {
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> d = wk1.col(kD), e = wk1.col(kE), e2 = wk1.col(kE2);
    const int n = N;
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};

    const double norm = tridiagonal_norm(n, d, e);
    const double tol = EPS * norm;
    const double tau = closeness_tolerance(norm, tol);
    for (int i = 1; i <= n - 1; ++i) e2(i) = e(i) * e(i);

    const double F = M > 0 ? norm : -norm;  // outer end, shared by all searches
    for (int j = 1; j <= mabs; ++j) E(j) = -F;
    if (held != nullptr) *held = false;
#if defined(__SSE2__)
    // A play needs estimates, a tolerance that ends every search within kMaxLevels halvings, and
    // no trial point near overflow or underflow.
    double u[kMaxEstimated];
    bool estimated = false;
    if (n <= kMaxEstimated && norm > 0x1p-900 && norm < 0x1p900 && tol >= 0x1p-48 * norm) {
        if (given != nullptr) std::copy(given, given + n, u);
        estimated = given != nullptr || estimate_eigenvalues(n, d, e2, norm, u);
    }
    if (estimated) {
        double est[kMaxEstimated];
        for (int k = 0; k < n; ++k) est[k] = M > 0 ? u[k] : u[n - 1 - k];
        if (search_planned(n, M, tol, d, e2, E, F, est)) {
            if (held != nullptr) *held = true;
            return tau;
        }
        for (int j = 1; j <= mabs; ++j) E(j) = -F;
    }
#else
    static_cast<void>(given);
#endif
    search(n, M, tol, d, e2, E, F);
    return tau;
}

}  // namespace

TORVEX_ALIGN_STACK double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E) {
    return bisect_core(N, LDA, M, EPS, WK1, E, nullptr, nullptr);
}

TORVEX_ALIGN_STACK double bisect_steered(int N, int LDA, int M, double EPS, double* WK1, double* E,
                                         const double* estimates, bool* held) {
    return bisect_core(N, LDA, M, EPS, WK1, E, estimates, held);
}

}  // namespace torvex_internal
