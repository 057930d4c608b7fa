#include "steered_search.h"

#include "sturm.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace torvex_internal {

#if defined(__SSE2__)

// With estimates of the eigenvalues at hand, every trial point of every search is known ahead:
// each count falls on the side of its trial point that the estimate is on. So the whole search
// is first played through on the estimates; then each count the play assumed is confirmed. If all
// are, the searches have taken exactly the steps of the play, fills included, and its results
// stand. Most counts are settled by the enclosures (the margin and its argument in
// steered_search.h); only the ends of the enclosures and what lies next to them are counted,
// kGroup at a time, while later searches are played where there are more. If every count taken agrees, the enclosures
// hold, and so does every count they settle.
//
// The play runs in y = s x, s = 1 for M > 0 and -1 for M < 0: the outer end is then above, the
// wanted eigenvalues descend, and negation is exact, so y holds the very doubles of -x, but for
// one: a sum that cancels exactly is +0 in both, so a midpoint 0 in y is +0 in x, not -0. Every
// value here is either nonzero or such a cancellation (no trial point underflows), so a result
// goes back to x as from_play gives it.
//
// While the width of a bracket is sure to stay above tol, the play keeps the trial point and the
// end it halves towards scaled by 2^level: y(L+1) = (y(L) + o(L)) / 2 becomes the single addition
// z(L+1) = z(L) + O(L), the same doubles scaled, as rounding commutes with powers of two away
// from overflow and underflow.

namespace {

constexpr int kMaxPoints = kMaxEstimated * kMaxLevels;

// 2^-L for the levels L of a search: the scales of its trial points, and of its result one level
// beyond the last.
struct Scales {
    double at[kMaxLevels + 1];
};
constexpr Scales make_scales() {
    Scales s{};
    double v = 1.0;
    for (double& x : s.at) {
        x = v;
        v *= 0.5;
    }
    return s;
}
constexpr Scales kScales = make_scales();

// A result of the play in x: s y, and +0 where y is a zero that cancelled (never -0).
inline double from_play(double s, double y) { return s * y + 0.0; }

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

// The decisions of one search: bit 63 - L of `bits` is decision L, 1 where the estimate lies in
// the inner half of the bracket of level L and the count moves the outer end. The place of the
// estimate in the first bracket, counted from the outer end as a binary fraction, has exactly
// these bits.
struct Decisions {
    std::uint64_t bits;

    unsigned at(int L) const { return static_cast<unsigned>((bits << L) >> 63); }
    // 1 where decisions L and L + 1 differ: the end kept changes
    unsigned turn(int L) const { return static_cast<unsigned>(((bits ^ (bits << 1)) << L) >> 63); }
    // the levels 0 .. levels - 1 whose count moved the inner end, at bits 63 .. 64 - levels
    std::uint64_t inner(int levels) const { return ~bits & ~0ULL << (64 - levels); }
};

// What the play assumes of a count of search i, as the checks and the settle test read it: -i for
// a count under i (the outer end moves), else the count itself as far as it matters,
// min(kappa, |M|).
inline double assume_under(int i) { return -static_cast<double>(i); }
inline double assume_count(int k) { return static_cast<double>(k); }

// Counts at 2 P trial points ys (in y), checked against what the play assumed of them. Returns
// false on a disagreement.
template <int P = kGroup / 2>
bool check_group(int n, int M, const Vec<double>& d, const Vec<double>& e2, const double* ys,
                 const double* assumed) {
    const int mabs = M < 0 ? -M : M;
    const __m128d zero = _mm_setzero_pd();
    const __m128d flip = M > 0 ? zero : _mm_set1_pd(-0.0);  // x = s y
    alignas(16) double x[2 * P];
    for (int p = 0; p < P; ++p) _mm_store_pd(x + 2 * p, _mm_xor_pd(_mm_load_pd(ys + 2 * p), flip));
    __m128d nu[P];
    sturm_counts<P>(n, d, e2, x, nu);
    const __m128d nv = _mm_set1_pd(n), top = _mm_set1_pd(mabs);
    __m128d differ = zero;
    for (int p = 0; p < P; ++p) {
        const __m128d kap = M > 0 ? nu[p] : _mm_sub_pd(nv, nu[p]);
        const __m128d a = _mm_load_pd(assumed + 2 * p);
        const __m128d under = _mm_cmplt_pd(a, zero);
        const __m128d ok = choose(under, _mm_cmplt_pd(kap, _mm_sub_pd(zero, a)), _mm_cmpeq_pd(_mm_min_pd(kap, top), a));
        differ = _mm_or_pd(differ, negate_mask(ok));
    }
    return _mm_movemask_pd(differ) == 0;
}

// The play of all searches, and the queue of the counts it has to take.
class Play {
public:
    Play(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E, double F,
         const double* est, bool blend)
        : n_(n), M_(M), mabs_(M < 0 ? -M : M), s_(M > 0 ? 1.0 : -1.0), tol_(tol), norm_(std::fabs(F)),
          d_(d), e2_(e2), E_(E), est_(est), blend_(blend && TORVEX_HAVE_BLEND()), Fy_(s_ * F) {}

    // For the tests: every search settled both ways, by order and by testing each point, and
    // *agree false wherever the two queue different points; *compared counts the searches
    // settled by order.
    void compare_settles(bool* agree, int* compared) {
        agree_ = agree;
        compared_ = compared;
    }

    bool run() {
        for (int i = 1; i <= mabs_; ++i) {
            if (!play_search(i)) return false;
            if (i > 1) settle(i - 1);
            if (!take_groups()) return false;
        }
        outer_[mabs_ + 1] = -HUGE_VAL;  // no count reaches |M| + 1
        settle(mabs_);
        return take_groups() && take_rest();
    }

private:
    // The trial points y of every search in order, each search's from an even place, and what the
    // play assumed of their counts; and the queue of the points to count, apart from them.
    alignas(16) double py_[kMaxPoints + kMaxEstimated + kGroup];
    alignas(16) double assumed_[kMaxPoints + kMaxEstimated + kGroup];
    alignas(16) double queue_y_[kMaxPoints + kMaxEstimated + kGroup];
    alignas(16) double queue_assumed_[kMaxPoints + kMaxEstimated + kGroup];
    int t_ = 0;                   // the next free place
    int from_[kMaxEstimated + 1], to_[kMaxEstimated + 1];             // search i: from_[i] .. to_[i] - 1
    std::uint64_t decisions_[kMaxEstimated + 1];                      // search i: its Decisions
    std::uint64_t filled_[kMaxEstimated + 1];    // search i: the levels of its fills, as its decisions
    std::uint64_t deferred_[kMaxEstimated + 1];  // search i: its fills but the inner end
    int waiting_[kMaxPoints];                    // the places of the deferred fills not yet settled
    int nwaiting_ = 0;
    double inner_[kMaxEstimated + 1], outer_[kMaxEstimated + 2];      // the enclosures
    int queued_ = 0, checked_ = 0;
    bool* agree_ = nullptr;
    int* compared_ = nullptr;

    const int n_, M_, mabs_;
    const double s_, tol_, norm_;
    const Vec<double> d_, e2_, E_;
    const double* const est_;
    const bool blend_;  // the levels selected with blend
    double Fy_;  // the outer end, shared by all searches

    bool play_search(int i);
    template <bool Blend>
    bool play_levels(int i, int sure, std::uint64_t bits, double y, double Gy);
    double assumed_at(int r, int L) const;
    void make_fills(int i, int first, std::uint64_t inner);
    void settle(int r);
    void settle_waiting(int r);
    bool settle_by_order(int r);
    void settle_each(int r);
    bool take_groups();
    bool take_rest();
};

// Plays search i. False where the play cannot be right: its search does not end where the widths
// say it must.
bool Play::play_search(int i) {
    const double Gy = s_ * E_(i);
    const double y = (Fy_ + Gy) * 0.5;
    const double width = std::fabs(Gy - Fy_);
    t_ += t_ % 2;
    from_[i] = to_[i] = t_;
    filled_[i] = deferred_[i] = 0;
    if (!(width > tol_)) {  // no halving
        E_(i) = from_play(s_, y);
        inner_[i] = Gy;
        outer_[i] = Fy_;
        return true;
    }
    // The place of the estimate in the bracket, from the outer end. The width after level L is
    // width 2^-(L+1) give or take a few rounding units.
    double place = (Fy_ - s_ * est_[i - 1]) / (Fy_ - Gy);
    if (!(place >= 0.0)) place = 0.0;
    if (!(place < 1.0)) place = 0x1.fffffffffffffp-1;
    const Decisions dec{fraction_bits(place)};
    // levels 0 .. sure - 1 leave a width of about width 2^-(L+1), surely above 2 tol
    const int sure = std::max(0, exponent_of(width) - exponent_of(tol_) - 2);
    const int first = t_;
    if (!(blend_ ? play_levels<true>(i, sure, dec.bits, y, Gy) : play_levels<false>(i, sure, dec.bits, y, Gy)))
        return false;

    // the inner end: the point of the last level that moved it, else where it started
    const std::uint64_t inner = dec.inner(t_ - first);
    inner_[i] = inner != 0 ? py_[first + 63 - __builtin_ctzll(inner)] : Gy;
    outer_[i] = Fy_;
    make_fills(i, first, inner);
    to_[i] = t_;
    decisions_[i] = dec.bits;
    py_[t_] = py_[t_ - 1];  // the neighbour of a last single point
    return true;
}

// The levels of search i from its first point y and inner end Gy, with the decisions `bits`.
//
// Every level scaled: z = 2^L y(L), O = 2^L o(L), where o(L) is the end that level L keeps, the
// one y(L + 1) lies halfway to. It stays o(L) while the decisions go the same way and becomes y(L)
// where they turn. The decisions and turns of the coming levels are read off the top bits of words
// shifted by one place a level. The selection of O is on the chain of the levels with the
// addition: with Blend, in one instruction (blend).
//
// The search ends at one of the kTail levels from `sure` on (width / tol lies in
// [2^(sure + 1), 2^(sure + 3)) when sure > 0, below 4 when sure = 0): they are played
// unconditionally on, and the first whose width is no more than tol ends the search; the points
// after it are not counted. The outer end and the result after each of them are chosen from in
// registers, without a branch and without a round trip through memory: the next search starts
// from the outer end. Sets the search's points, result and outer end; false if none of the tail
// levels ends it.
template <bool Blend>
inline __attribute__((always_inline)) bool Play::play_levels(int i, int sure, std::uint64_t bits, double y,
                                                             double Gy) {
    static_assert(kTail == 3, "the tail is played as three levels");
    const auto select = [](__m128d mask, __m128d a, __m128d b) { return Blend ? blend(mask, a, b) : choose(mask, a, b); };
    const __m128d ones[2] = {_mm_setzero_pd(), _mm_castsi128_pd(_mm_set1_epi32(-1))};
    std::uint64_t at = bits, turns = bits ^ (bits << 1);
    __m128d z = _mm_set_sd(y), O = choose(ones[at >> 63], _mm_set_sd(Gy), _mm_set_sd(Fy_));
    for (int L = 0; L < sure; ++L) {
        _mm_store_sd(py_ + t_++, _mm_mul_sd(z, _mm_load_sd(kScales.at + L)));
        const __m128d zn = _mm_add_sd(z, O);
        const __m128d kept = select(ones[turns >> 63], z, O);
        O = _mm_add_sd(kept, kept);  // 2 kept, exactly; an addition has the shorter latency
        z = zn;
        at <<= 1;
        turns <<= 1;
    }

    const __m128d tolv = _mm_set_sd(tol_);
    __m128d stop[kTail], outer[kTail], result[kTail];
    for (int k = 0; k < kTail; ++k) {
        const int L = sure + k;
        const __m128d scale = _mm_load_sd(kScales.at + L);
        _mm_store_sd(py_ + t_ + k, _mm_mul_sd(z, scale));
        // the width after level L, |y(L) - o(L)|, unscaled exactly
        stop[k] = _mm_cmpngt_sd(_mm_mul_sd(magnitude(_mm_sub_sd(z, O)), scale), tolv);
        outer[k] = _mm_mul_sd(choose(ones[at >> 63], z, O), scale);  // the outer end then
        const __m128d zn = _mm_add_sd(z, O);
        result[k] = _mm_mul_sd(zn, _mm_load_sd(kScales.at + L + 1));
        const __m128d kept = select(ones[turns >> 63], z, O);
        O = _mm_add_sd(kept, kept);
        z = zn;
        at <<= 1;
        turns <<= 1;
    }
    const int stops = (_mm_movemask_pd(stop[0]) & 1) | (_mm_movemask_pd(stop[1]) & 1) << 1 |
                      (_mm_movemask_pd(stop[2]) & 1) << 2;
    if (stops == 0) return false;  // not where the widths say it must end
    t_ += __builtin_ctz(static_cast<unsigned>(stops)) + 1;
    Fy_ = _mm_cvtsd_f64(select(stop[0], outer[0], select(stop[1], outer[1], outer[2])));
    E_(i) = from_play(s_, _mm_cvtsd_f64(choose(stop[0], result[0], choose(stop[1], result[1], result[2]))));
    return true;
}

// The fills beyond E(i) the play makes (E(i) itself is overwritten by its result): a count of at
// least j > i wherever the estimate of E(j) is at or beyond an inner trial point, in the order of
// the points, from the levels that moved the inner end (`inner`, as the decisions). The inner
// points rise from level to level, so those that fill come first: the first that does not ends
// them. Rare: only points below the estimate of E(i + 1) can fill. The fills but the inner end of
// the enclosure are deferred: each waits for the enclosures of the search of its count.
void Play::make_fills(int i, int first, std::uint64_t inner) {
    std::uint64_t filled = 0, deferred = 0;
    if (i < mabs_) {
        const double next = s_ * est_[i];
        for (std::uint64_t rest = inner; rest != 0;) {
            const int L = __builtin_clzll(rest);
            rest &= ~(1ULL << (63 - L));
            const int l = first + L;
            if (!(py_[l] <= next)) break;
            int kappa = i + 1;
            while (kappa < mabs_ && s_ * est_[kappa] >= py_[l]) ++kappa;
            for (int j = i + 1; j <= kappa; ++j) E_(j) = s_ * py_[l];
            assumed_[l] = assume_count(kappa);
            filled |= 1ULL << (63 - L);
            if (rest != 0) {  // not the inner end
                deferred |= 1ULL << (63 - L);
                waiting_[nwaiting_++] = l;
            }
        }
    }
    filled_[i] = filled;
    deferred_[i] = deferred;
}

// What the play assumed of the count at level L of search r: under r where it moved the outer end,
// else r, or the count of a fill (kept in assumed_, the only place it is written).
double Play::assumed_at(int r, int L) const {
    if ((decisions_[r] << L) >> 63) return assume_under(r);
    return (filled_[r] << L) >> 63 ? assumed_[from_[r] + L] : assume_count(r);
}

// The points of search r that the enclosures of r and r + 1 do not settle join the queue.
//
// Where tol is at least kSettleByOrderTol ||T|| (and a margin applies), they are found by their
// place in the search (settle_by_order):
// the points that moved the outer end lie farther and farther in, each more than tol / 2 (less
// a rounding unit of ||T||) beyond the next, so all but the last lie more than the margin above
// the last, which is the outer end of the enclosure; likewise all points that moved the inner end
// but the last lie more than the margin below it. What remains is the first of those inner points,
// as long as they lie no more than the margin above the outer end of search r + 1: they rise
// from level to level, so the first that does not ends them. The points queued are those the
// settle test leaves, in another order.
//
// Otherwise each point is tested (settle_each): both points of a pair written, the place moving on past each
// one not settled, without branches, as which points are settled is a coin toss for the
// predictor.
//
// Either way the deferred fills of search r are left out. A fill assumes a count of kappa > r,
// exactly kappa below |M|: the settle test of search kappa decides it as it decides a point of
// that search that moved the inner end (settle_waiting), once the enclosures of kappa and
// kappa + 1 are known. The enclosures the settled counts rest on are counted at their ends, or
// rest in turn on a fill of a greater count, or on the first bracket; a fill at the inner end of
// the enclosure of kappa itself is never settled by it (it does not lie below that end).
void Play::settle(int r) {
    if (agree_ == nullptr) {
        if (!settle_by_order(r)) settle_each(r);
        settle_waiting(r);
        return;
    }
    const int from = queued_;
    if (!settle_by_order(r)) {
        settle_each(r);
        settle_waiting(r);
        return;
    }
    ++*compared_;
    double by_order[64];  // a search has at most 64 levels (Decisions)
    const int count = queued_ - from;
    std::copy(queue_y_ + from, queue_y_ + queued_, by_order);
    queued_ = from;
    settle_each(r);
    bool same = queued_ - from == count;
    for (int k = from; k < queued_ && same; ++k) same = std::find(by_order, by_order + count, queue_y_[k]) != by_order + count;
    if (!same) *agree_ = false;
    settle_waiting(r);
}

// The deferred fills of count r: each joins the queue unless the settle test of search r settles it.
void Play::settle_waiting(int r) {
    for (int k = 0; k < nwaiting_;) {
        const int l = waiting_[k];
        if (assumed_[l] != assume_count(r)) {
            ++k;
            continue;
        }
        const __m128d ok = settles(_mm_set_sd(py_[l]), _mm_set_sd(assumed_[l]), r, inner_[r], outer_[r],
                                   outer_[r + 1], norm_);
        if ((_mm_movemask_pd(ok) & 1) == 0) {
            queue_y_[queued_] = py_[l];
            queue_assumed_[queued_++] = assumed_[l];
        }
        waiting_[k] = waiting_[--nwaiting_];
    }
}

bool Play::settle_by_order(int r) {
    const int first = from_[r], levels = to_[r] - first;
    if (!(tol_ >= kSettleByOrderTol * norm_ && norm_ < kSettleNormMax)) return false;
    if (levels == 0) return true;
    // level L at bit 63 - L, as in Decisions; the last level of a set is its lowest bit
    const std::uint64_t span = ~0ULL << (64 - levels);
    const std::uint64_t outer = decisions_[r] & span, inner = ~decisions_[r] & span;
    const auto queue = [this, first, r](int L) {
        queue_y_[queued_] = py_[first + L];
        queue_assumed_[queued_] = assumed_at(r, L);
        ++queued_;
    };
    if (outer != 0) queue(63 - __builtin_ctzll(outer));
    if (inner != 0) {
        const int last = 63 - __builtin_ctzll(inner);
        const double bound = outer_[r + 1] + settle_margin(norm_);
        for (std::uint64_t rest = inner & ~deferred_[r]; rest != 0;) {  // no fill among them but the last
            const int L = __builtin_clzll(rest);
            rest &= ~(1ULL << (63 - L));
            if (L == last || py_[first + L] > bound) break;
            queue(L);
        }
        queue(last);
    }
    return true;
}

void Play::settle_each(int r) {
    for (int l = from_[r]; l < to_[r]; l += 2) {  // a last single point beside the next one
        const int L = l - from_[r];
        const double a0 = assumed_at(r, L), a1 = assumed_at(r, L + 1);
        const __m128d ok = settles(_mm_load_pd(py_ + l), _mm_set_pd(a1, a0), r, inner_[r], outer_[r],
                                   outer_[r + 1], norm_);
        const unsigned deferred = static_cast<unsigned>((deferred_[r] << (l - from_[r])) >> 62);  // levels l, l + 1
        const int open = ~(_mm_movemask_pd(ok) | (l + 1 < to_[r] ? 0 : 2) | static_cast<int>(deferred >> 1 | (deferred & 1) << 1));
        queue_y_[queued_] = py_[l];
        queue_assumed_[queued_] = a0;
        queued_ += open & 1;
        queue_y_[queued_] = py_[l + 1];
        queue_assumed_[queued_] = a1;
        queued_ += open >> 1 & 1;
    }
}

// Every whole group queued, counted and checked
bool Play::take_groups() {
    for (; queued_ - checked_ >= kGroup; checked_ += kGroup)
        if (!check_group(n_, M_, d_, e2_, queue_y_ + checked_, queue_assumed_ + checked_)) return false;
    return true;
}

// The rest in a group of 4, 6, 8, 10, 12, 16 or 20 (every division counts at the small orders,
// where two points per search are left), the points beyond them copies of the last
bool Play::take_rest() {
    const int rest = queued_ - checked_;
    if (rest == 0) return true;
    for (int l = queued_; l < checked_ + kGroup; ++l) {
        queue_y_[l] = queue_y_[queued_ - 1];
        queue_assumed_[l] = queue_assumed_[queued_ - 1];
    }
    const double* y = queue_y_ + checked_;
    const double* a = queue_assumed_ + checked_;
    switch ((rest + 1) / 2) {
        case 1:
        case 2: return check_group<2>(n_, M_, d_, e2_, y, a);
        case 3: return check_group<3>(n_, M_, d_, e2_, y, a);
        case 4: return check_group<4>(n_, M_, d_, e2_, y, a);
        case 5: return check_group<5>(n_, M_, d_, e2_, y, a);
        case 6: return check_group<6>(n_, M_, d_, e2_, y, a);
        case 7:
        case 8: return check_group<8>(n_, M_, d_, e2_, y, a);
        default: return check_group(n_, M_, d_, e2_, y, a);
    }
}

}  // namespace

bool steered_search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                    double F, const double* est, bool blend) {
    Play play(n, M, tol, d, e2, E, F, est, blend);
    return play.run();
}

bool settles_agree(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                   double F, const double* est, int* compared, bool blend) {
    Play play(n, M, tol, d, e2, E, F, est, blend);
    bool agree = true;
    play.compare_settles(&agree, compared);
    play.run();
    return agree;
}

#else

bool steered_search(int, int, double, const Vec<double>&, const Vec<double>&, const Vec<double>&, double,
                    const double*, bool) {
    return false;
}

bool settles_agree(int, int, double, const Vec<double>&, const Vec<double>&, const Vec<double>&, double,
                   const double*, int*, bool) {
    return true;
}

#endif

}  // namespace torvex_internal
