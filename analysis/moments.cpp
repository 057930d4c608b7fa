#include "moments.h"

#include "colmajor.h"
#include "packets.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace torvex_internal {

namespace {

// The sums of the means and of the cross products run over the selected observations j = 1..m in
// increasing order, each from 0, as one chain of additions per sum; what is vectorised is the set of
// sums advanced together, L independent sums in the lanes of a packet. Each lane does the scalar
// form's operations exactly: the product of two widened floats, which is exact (so x(p) x(q) and
// x(q) x(p) are the same number), added to its sum; four lanes may fuse the two, which the exact
// product allows (add_exact_product, packets.h).

// Rows n + 1 to kPadRows of a column of XSEL (moments.h) are zero when the sums read it. A packet of
// the last rows reads them into lanes whose sums are never stored; zeros there rather than the
// indeterminate values of a Storage on the caller's stack, or subnormals left by other data, which
// would cost the processor a slow assist.
static_assert(kPadRows <= kLdX, "the padding rows lie inside a column of XSEL");
static_assert(kPadRows % 4 == 0, "a column of XSEL is widened in whole packets of four");

// Up to kGatheredMaxN (moments.h) variables the gather and the sums share one pass over the
// observations.

// The sums of more than kGatheredMaxN rows are packed into as few packets as the lanes allow. The
// values of observation j are widened into a cyclic row y(t) = x(t mod kN + 1, j), t counted from 0,
// and a product x(p) x(q) belongs to the cyclic distance d = (q - p) mod kN, where d and kN - d are
// one distance. A diagonal packet holds L products y(a + t) y(a + d + t) of one distance, both
// factors contiguous loads; the distances 0..kN / 2 have kN products each (kN / 2 for kN / 2 itself
// when kN is even), so whole packets of them leave the last kN mod L rows i of each (a distance with
// fewer products than lanes takes one packet, part of its lanes). The products left over, y(i) y(i + d)
// for the distances that left i over, form a column beside the broadcast value y(i). The row sums
// are packets of y itself. Packed in columns of the lower triangle as before, order 10 took 18
// packets of products at four lanes, now 15 (the fewest would be 14), order 9 took 18, now 12,
// order 6 took 8, now 6, order 4 four columns with a broadcast each, now 3.
enum class Form { kRow, kDiagonal, kColumn };

// Lane t, t < lanes: the row sum of y(a + t) (kRow), the products y(a + t) y(b + t) (kDiagonal) or
// y(a + t) y(b) (kColumn).
struct Sum {
    Form form;
    int a, b, lanes;
};

constexpr int kMaxSums = 40;  // two lanes at order 10: 5 packets of row sums and 28 of products
struct Packing {
    int count;
    Sum sum[kMaxSums];
    int reach;  // the packets read y(0..reach - 1)
};

constexpr int smaller(int a, int b) { return a < b ? a : b; }

constexpr Packing packing(int n, int L) {
    Packing k{};
    auto add = [&k, n, L](Form form, int a, int b, int lanes) {
        if (a >= n) a -= n;  // a window from row n on is the same window a turn earlier
        if (form == Form::kDiagonal && b >= n) b -= n;
        k.sum[k.count++] = Sum{form, a, b, lanes};
        const int last = (form == Form::kDiagonal ? b : a) + L;
        if (last > k.reach) k.reach = last;
    };
    for (int a = 0; a < n; a += L) add(Form::kRow, a, 0, smaller(L, n - a));
    const int half = n / 2;  // the largest distance
    bool left[kMaxN][kMaxN / 2 + 1] = {};  // whether y(i) y(i + d) is left over for a column
    for (int d = 0; d <= half; ++d) {
        // distance half of an even order holds half products: y(i) y(i + half) for i < half, the
        // others the same products again
        const bool halved = n % 2 == 0 && d == half;
        const int length = halved ? half : n;
        if (length < L) {  // one packet, part of its lanes
            add(Form::kDiagonal, 0, d, length);
            continue;
        }
        const int whole = length / L * L;
        for (int a = 0; a < whole; a += L) add(Form::kDiagonal, a, a + d, L);
        // halved, y(i) y(i + half) is y(i + half) y(i + half + half): beside y(i + half)
        for (int i = whole; i < length; ++i) left[halved ? i + half : i][d] = true;
    }
    // the products left over beside y(i), for runs of consecutive distances
    for (int i = 0; i < n; ++i)
        for (int lo = 0; lo <= half; ++lo) {
            if (!left[i][lo] || (lo > 0 && left[i][lo - 1])) continue;
            int count = 1;
            while (lo + count <= half && left[i][lo + count]) ++count;
            for (int c = 0; c < count; c += L) add(Form::kColumn, i + lo + c, i, smaller(L, count - c));
        }
    return k;
}

// Whether packing(n, L) holds each row sum and each product x(p) x(q), p >= q, in exactly one lane.
constexpr bool covers_once(int n, int L) {
    const Packing k = packing(n, L);
    int seen[kMaxN + 1][kMaxN] = {};  // seen[kMaxN][p] counts the row sums
    for (int s = 0; s < k.count; ++s) {
        const Sum& u = k.sum[s];
        if (u.lanes < 1 || u.lanes > L) return false;
        for (int t = 0; t < u.lanes; ++t) {
            const int p = (u.a + t) % n, q = (u.form == Form::kDiagonal ? u.b + t : u.b) % n;
            ++(u.form == Form::kRow ? seen[kMaxN][p] : seen[p > q ? p : q][p > q ? q : p]);
        }
    }
    for (int p = 0; p < n; ++p) {
        if (seen[kMaxN][p] != 1) return false;
        for (int q = 0; q <= p; ++q)
            if (seen[p][q] != 1) return false;
    }
    return true;
}

template <int L, int kN>
constexpr Packing kPacking = packing(kN, L);

// y holds the rows 0..kN - 1 of a column of XSEL widened in whole packets, and then rows 0..L - 1 again
// from row kN on (over the padding of the last packet): every window of L from row 0..kN - 1 on, and
// one from row kN or beyond is read a turn earlier. A whole second turn would cost two stores more per
// observation, and the stores of the widening, not its conversions, set its pace.
constexpr int kCycle = 2 * kMaxN + 4;  // doubles per observation: rows of three whole cache lines
// y starts on a cache line, so each row does: which windows of a row cross a line, and the store from
// row kN on, is then fixed rather than left to where the caller's stack happens to lie (order 10 at
// four lanes took 950 ns or 1080 ns, run by run, with y 32-byte aligned).
constexpr int kCycleAlign = 64;
static_assert(kCycle * sizeof(double) % kCycleAlign == 0, "every row of y starts on a cache line");
constexpr int written(int n, int L) { return n + L; }

// Every order at both widths: each sum in exactly one lane, and only rows of y the widening wrote read.
constexpr bool packings_sound() {
    for (int n = 1; n <= kMaxN; ++n)
        for (int L : {2, 4})
            if (!covers_once(n, L) || packing(n, L).reach > written(n, L) || written(n, L) > kCycle) return false;
    return true;
}
static_assert(packings_sound(), "each sum in one lane, read from rows of y that were written");

// The products are fused into their sums (add_exact_product, packets.h) only in a pass that
// advances at least kFusedFrom sums side by side: a fused sum waits on the multiply-add (four
// cycles) where the plain one waits on the addition alone (two), and fewer sums do not hide it.
// Fused, the 10 x 100 call took 150 ns less (two passes of nine sums), the 4 x 50 call 10 ns more
// (one pass of four).
constexpr int kFusedFrom = 8;
template <bool kFuse, int L, class Factor>
TORVEX_KERNEL void add_product(Packet<L>& s, const Packet<L>& a, const Factor& b) {
    if constexpr (kFuse) add_exact_product<L>(s, a, b);
    else s += a * b;
}

// Adds packet kK of the packing to s for the observation whose cyclic row is y.
template <int L, int kN, int kK, bool kFuse>
TORVEX_KERNEL void add_sum(Packet<L>& s, const double* y) {
    constexpr Sum u = kPacking<L, kN>.sum[kK];
    Packet<L> left;
    load<L>(left, y + u.a);
    if constexpr (u.form == Form::kRow) {
        s += left;
    } else if constexpr (u.form == Form::kDiagonal) {
        Packet<L> right;
        load<L>(right, y + u.b);
        add_product<kFuse, L>(s, left, right);
    } else {
        add_product<kFuse, L>(s, left, y[u.b]);
    }
}

// The lanes of packet kK into msum or the lower triangle of sum.
template <int L, int kN, int kK>
TORVEX_KERNEL void store_sum(const Packet<L>& s, double* msum, Mat<double> sum) {
    constexpr Sum u = kPacking<L, kN>.sum[kK];
    for (int t = 0; t < u.lanes; ++t) {
        if constexpr (u.form == Form::kRow) {
            msum[u.a + t] = s[t];
        } else {
            const int p = (u.a + t) % kN, q = (u.form == Form::kDiagonal ? u.b + t : u.b) % kN;
            sum((p > q ? p : q) + 1, (p > q ? q : p) + 1) = s[t];
        }
    }
}

// One pass over the observations for the packets kFrom + K.
template <int L, int kN, int kFrom, std::size_t... K>
TORVEX_KERNEL void sum_pass(const double* y, int m, double* msum, Mat<double> sum, std::index_sequence<K...>) {
    Packet<L> s[sizeof...(K)] = {};
    for (int j = 0; j < m; ++j) {
        const double* row = y + static_cast<std::ptrdiff_t>(kCycle) * j;
        (add_sum<L, kN, kFrom + static_cast<int>(K), sizeof...(K) >= kFusedFrom>(s[K], row), ...);
    }
    (store_sum<L, kN, kFrom + static_cast<int>(K)>(s[K], msum, sum), ...);
}

// The packets from kFrom on, in passes of at most kPassSums: enough sums side by side to keep the
// adders busy, and few enough for the sixteen vector registers with the factors beside them.
constexpr int kPassSums = 12;
template <int L, int kN, int kFrom>
TORVEX_KERNEL void sum_passes(const double* y, int m, double* msum, Mat<double> sum) {
    constexpr int count = kPacking<L, kN>.count;
    if constexpr (kFrom < count) {
        constexpr int passes = (count + kPassSums - 1) / kPassSums, per = (count + passes - 1) / passes;
        constexpr int to = smaller(kFrom + per, count);
        sum_pass<L, kN, kFrom>(y, m, msum, sum, std::make_index_sequence<to - kFrom>{});
        sum_passes<L, kN, to>(y, m, msum, sum);
    }
}

// Four floats side by side: a row of four observations of one variable, or a column of four rows of
// XSEL, in the transposed gather.
typedef float Floats4 __attribute__((vector_size(16)));

// Selected observations that form a run are gathered kBlock at a time: kBlock consecutive values of
// each of four variables, one load each, transposed in registers into kBlock columns of XSEL, one
// store each, where the plain gather stores every value alone.
constexpr int kBlock = 4;
static_assert(kPadRows % kBlock == 0, "the transposed gather writes the rows of XSEL four at a time");

// Whether the selected observations are consecutive, obs(j) = obs(1) + j - 1 (always so when all
// are selected): the list rises strictly, so its ends tell.
inline bool is_run(const int* obs, int m) { return m > 0 && obs[m - 1] - obs[0] == m - 1; }

// Rows kG + 1..kG + 4 of the kBlock columns of XSEL from `to`, from the observations o..o + 3
// (counted from 0) of variables kG + 1..kG + 4; rows beyond kN zero, without loads.
template <int kN, int kG>
TORVEX_KERNEL void transpose_block(const float* const* column, int o, float* to) {
    static_assert(kBlock == 4, "a block is four observations of four variables");
    Floats4 v[4];
    for (int r = 0; r < 4; ++r) {
        v[r] = Floats4{};
        if (kG + r < kN) std::memcpy(&v[r], column[kG + r] + o, sizeof v[r]);
    }
    const Floats4 lo01 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);  // a0 b0 a1 b1
    const Floats4 lo23 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);  // c0 d0 c1 d1
    const Floats4 hi01 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);  // a2 b2 a3 b3
    const Floats4 hi23 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);  // c2 d2 c3 d3
    const Floats4 col[4] = {__builtin_shufflevector(lo01, lo23, 0, 1, 4, 5), __builtin_shufflevector(lo01, lo23, 2, 3, 6, 7),
                            __builtin_shufflevector(hi01, hi23, 0, 1, 4, 5), __builtin_shufflevector(hi01, hi23, 2, 3, 6, 7)};
    for (int k = 0; k < 4; ++k) std::memcpy(to + static_cast<std::ptrdiff_t>(kLdX) * k + kG, &col[k], sizeof col[k]);
}

// Rows kG + 1..kPadRows of a block of columns, four at a time.
template <int kN, int kG>
TORVEX_KERNEL void transpose_rows(const float* const* column, int o, float* to) {
    if constexpr (kG < kPadRows) {
        transpose_block<kN, kG>(column, o, to);
        transpose_rows<kN, kG + 4>(column, o, to);
    }
}

// XSEL(p, j) = value of selected variable p at selected observation j, column by column; rows kN + 1
// to kPadRows zero. A run of at least kBlock observations is gathered in blocks, the last one
// overlapping the one before when m is no multiple of kBlock (it writes the same values again); any
// other selection value by value.
template <int kN>
TORVEX_KERNEL void gather(const float* const* column, const int* obs, int m, float* XSEL) {
    if (is_run(obs, m) && m >= kBlock) {
        for (int j = 0; j < m; j += kBlock) {
            const int at = j + kBlock <= m ? j : m - kBlock;
            transpose_rows<kN, 0>(column, obs[0] + at, XSEL + static_cast<std::ptrdiff_t>(kLdX) * at);
        }
        return;
    }
    const float* c[kN];
    for (int p = 0; p < kN; ++p) c[p] = column[p];
    for (int j = 0; j < m; ++j) {
        const int o = obs[j];
        float* to = XSEL + static_cast<std::ptrdiff_t>(kLdX) * j;
        for (int p = 0; p < kN; ++p) to[p] = c[p][o];
        for (int p = kN; p < kPadRows; ++p) to[p] = 0.0f;
    }
}

// kN <= kGatheredMaxN: XSEL and every sum in one pass, each value widened once; the loads and stores
// of the gather fill the waits of the additions. Rows 1..kN of observation j form kP packets (lanes
// beyond kN zero), and column q adds its products to the packets that hold rows q and below.
template <int L, int kN>
TORVEX_KERNEL void gather_sums(const float* const* column, const int* obs, int m, float* XSEL, double* msum,
                               Mat<double> sum) {
    constexpr int kP = (kN + L - 1) / L;
    const float* c[kN];
    for (int p = 0; p < kN; ++p) c[p] = column[p];
    Packet<L> s[kN][kP] = {}, r[kP] = {};
    for (int j = 0; j < m; ++j) {
        float v[kP * L] = {};
        float* to = XSEL + static_cast<std::ptrdiff_t>(kLdX) * j;
        for (int p = 0; p < kN; ++p) to[p] = v[p] = c[p][obs[j]];
        Packet<L> x[kP];
        for (int k = 0; k < kP; ++k) load<L>(x[k], v + L * k);
        for (int q = 0; q < kN; ++q)
            for (int k = q / L; k < kP; ++k) s[q][k] += x[k] * static_cast<double>(v[q]);
        for (int k = 0; k < kP; ++k) r[k] += x[k];
    }
    for (int q = 1; q <= kN; ++q)
        for (int p = q; p <= kN; ++p) sum(p, q) = s[q - 1][(p - 1) / L][(p - 1) % L];
    for (int p = 1; p <= kN; ++p) msum[p - 1] = r[(p - 1) / L][(p - 1) % L];
}

// kN > kGatheredMaxN: XSEL first, then its columns widened into cyclic rows y (above), then the sums
// in as few passes as the registers allow. y is widened from memory: the conversion of a loaded packet
// needs no shuffle, one from the registers of the transposed gather does (measured slower).
template <int L, int kN>
TORVEX_KERNEL void gather_then_sums(const float* const* column, const int* obs, int m, float* XSEL, double* msum,
                                    Mat<double> sum) {
    static_assert((kN + L - 1) / L * L <= kPadRows, "y is widened from whole packets of the rows XSEL keeps zero");
    gather<kN>(column, obs, m, XSEL);
    alignas(kCycleAlign) double y[kCycle * kMaxObs];
    for (int j = 0; j < m; ++j) {
        const float* x = XSEL + static_cast<std::ptrdiff_t>(kLdX) * j;
        double* row = y + static_cast<std::ptrdiff_t>(kCycle) * j;
        Packet<L> v;
        for (int g = 0; g < kN; g += L) {
            load<L>(v, x + g);
            store<L>(row + g, v);
        }
        load<L>(v, x);
        store<L>(row + kN, v);
    }
    sum_passes<L, kN, 0>(y, m, msum, sum);
}

// From the row sums s and the raw cross products in the lower triangle of COV, the means, the
// covariances and the correlations of order kN, in packets of L rows of a column. Each lane does the
// scalar operations on the same operands in the same order; division and square root are correctly
// rounded, so a lane gives the bits the scalar form gives, and the packets only share the waits of
// the divider. Lanes beyond row kN work on zeros and are not stored.
//
// Two lanes in both entries: the divider and the square root take a packet of four in twice the time
// of a packet of two, so four would save no time, and the root of two lanes is one SSE2 instruction.
constexpr int kFinishLanes = 2;
template <int kN>
TORVEX_KERNEL void finish(int m, const double* s, Storage& w, float* RES) {
    constexpr int L = kFinishLanes;
    const Mat<double> cov{w.COV, kLd, kMaxN}, cor{w.COR, kLd, kMaxN};
    double* mean = w.XMEAN;
    for (int p = 1; p <= kN; p += L) {
        Packet<L> v;
        load_part<L>(v, s + p - 1, kN - p + 1);
        v = v / static_cast<double>(m);
        store_part<L>(mean + p - 1, v, kN - p + 1);
    }
    for (int p = 1; p <= kN; ++p) RES[kResMean + p - 1] = to_res(mean[p - 1]);

    // the raw cross products are in the lower triangle of COV; both triangles from the same value, so
    // COV is exactly symmetric
    double var[kN];  // cov(p, p)
    for (int q = 1; q <= kN; ++q) {
        for (int p = q; p <= kN; p += L) {
            Packet<L> c, mp;
            load_part<L>(c, &cov(p, q), kN - p + 1);
            load_part<L>(mp, mean + p - 1, kN - p + 1);
            c = c / static_cast<double>(m) - mp * mean[q - 1];
            store_part<L>(&cov(p, q), c, kN - p + 1);
            for (int i = 0; i < L && p + i <= kN; ++i) cov(q, p + i) = c[i];
            if (p == q) var[q - 1] = c[0];
        }
    }
    for (int p = 1; p <= kN; ++p) RES[kResVar + p - 1] = to_res(var[p - 1]);

    for (int q = 1; q <= kN; ++q) {
        cor(q, q) = 1.0;
        for (int p = q + 1; p <= kN; p += L) {
            Packet<L> c, product;
            load_part<L>(c, &cov(p, q), kN - p + 1);
            load_part<L>(product, var + p - 1, kN - p + 1);
            product = product * var[q - 1];
            root<L>(product, product);
            c = c / product;
            store_part<L>(&cor(p, q), c, kN - p + 1);
            for (int i = 0; i < L && p + i <= kN; ++i) cor(q, p + i) = c[i];
        }
    }
}

// XSEL, XMEAN, COV and COR of order kN, and the means and variances in RES.
template <int L, int kN>
TORVEX_KERNEL void moments_of_order(const float* const* column, const int* obs, int m, Storage& w, float* RES) {
    double s[kN];
    const Mat<double> cov{w.COV, kLd, kMaxN};
    if constexpr (kN <= kGatheredMaxN) gather_sums<L, kN>(column, obs, m, w.XSEL, s, cov);
    else gather_then_sums<L, kN>(column, obs, m, w.XSEL, s, cov);
    finish<kN>(m, s, w, RES);
}

// The moments of n = 0..kMaxN selected variables in L lanes; n = 0 does nothing.
template <int L>
TORVEX_KERNEL void moments_of(int n, const float* const* column, const int* obs, int m, Storage& w, float* RES) {
    static_assert(kMaxN == 10, "one case per order");
    switch (n) {
        case 1: moments_of_order<L, 1>(column, obs, m, w, RES); break;
        case 2: moments_of_order<L, 2>(column, obs, m, w, RES); break;
        case 3: moments_of_order<L, 3>(column, obs, m, w, RES); break;
        case 4: moments_of_order<L, 4>(column, obs, m, w, RES); break;
        case 5: moments_of_order<L, 5>(column, obs, m, w, RES); break;
        case 6: moments_of_order<L, 6>(column, obs, m, w, RES); break;
        case 7: moments_of_order<L, 7>(column, obs, m, w, RES); break;
        case 8: moments_of_order<L, 8>(column, obs, m, w, RES); break;
        case 9: moments_of_order<L, 9>(column, obs, m, w, RES); break;
        case 10: moments_of_order<L, 10>(column, obs, m, w, RES); break;
        default: break;
    }
}

void moments_two(int n, const float* const* column, const int* obs, int m, Storage& w, float* RES) {
    moments_of<2>(n, column, obs, m, w, RES);
}

TORVEX_FOUR_LANES void moments_four(int n, const float* const* column, const int* obs, int m, Storage& w,
                                    float* RES) {
    moments_of<4>(n, column, obs, m, w, RES);
}

// Four lanes from three variables on, where the processor has them: up to two, one packet of two
// lanes already holds every row.
bool four_lanes(int n, bool wide) { return wide && n >= 3 && TORVEX_HAVE_FOUR_LANES(); }

// The selected observations obs(1..m), counted from 0, and the start in DAT of each selected
// variable's column, column(1..n). Both lists are written without branches on the flags: which flags
// select is a coin toss for the branch predictor when a host analyses one subset after another. When
// all are selected (the counts say so) the lists are just every index.
void list_selection(const float* DAT, int NVAR, int NOBS, int n, int m, const Storage& w, int* obs,
                    const float** column) {
    int msel = 0;
    if (m == NOBS) {
        for (; msel < NOBS; ++msel) obs[msel] = msel;
    } else {
        for (int o = 1; o <= NOBS; ++o) {
            obs[msel] = o - 1;
            msel += w.obsFlags[o - 1] == 1;
        }
    }
    int nsel = 0;
    for (int v = 1; v <= NVAR; ++v) {  // a column start only where there is a value to read (NOBS > 0)
        column[nsel] = msel > 0 ? DAT + static_cast<std::ptrdiff_t>(NOBS) * (v - 1) : DAT;
        nsel += n == NVAR || w.varFlags[v - 1] == 1;
    }
    assert(nsel == n && msel == m);
}

// Each selected column is a run of at most 400 bytes, too short for the processor to take it for a
// stream before it ends: the lines the gather will read are asked for at once.
constexpr std::ptrdiff_t kLine = 64;

// The lines of the count values from `first` on.
void prefetch_run(const float* first, std::ptrdiff_t count) {
    const char* at = reinterpret_cast<const char*>(first);
    const std::ptrdiff_t span = (count - 1) * static_cast<std::ptrdiff_t>(sizeof(float));
    for (std::ptrdiff_t step = 0; step < span; step += kLine) __builtin_prefetch(at + step);
    __builtin_prefetch(at + span);  // the line of the last value, when the steps passed over it
}

// The lines of the selected observations of each selected column.
void prefetch(const float* const* column, int n, const int* obs, int m) {
    for (int p = 0; p < n; ++p) prefetch_run(column[p] + obs[0], obs[m - 1] - obs[0] + 1);
}

// Copies flag(1..count) to `to` and returns how many are 1: one pass, a comparison and a subtraction
// per flag, which the compiler does for several flags at once (no branch on the flags).
int copy_and_count(const std::int32_t* flag, int count, std::int32_t* to) {
    int ones = 0;
    for (int i = 0; i < count; ++i) {
        to[i] = flag[i];
        ones += flag[i] == 1;
    }
    return ones;
}

}  // namespace

void read_flags(const std::int32_t* ICTL, int NVAR, int NOBS, Storage& w, int* n, int* m) {
    *n = copy_and_count(ICTL + kIctlVarFlag, NVAR, w.varFlags);
    *m = copy_and_count(ICTL + kIctlObsFlag, NOBS, w.obsFlags);
}

void moments(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES) {
    moments_path(DAT, NVAR, NOBS, n, m, w, RES, true);
}

TORVEX_ALIGN_STACK void moments_path(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES,
                                     bool wide) {
    assert(n <= kMaxN);
    int obs[kMaxObs];
    const float* column[kMaxVar];
    // all selected, the block is one run of values: asked for before the lists are made (4 x 50 call
    // 1055 -> 1009 ns)
    const bool all = n > 0 && m > 0 && n == NVAR && m == NOBS;
    if (all) prefetch_run(DAT, static_cast<std::ptrdiff_t>(NVAR) * NOBS);
    list_selection(DAT, NVAR, NOBS, n, m, w, obs, column);
    if (m > 0 && !all) prefetch(column, n, obs, m);
    // order 2 (one packet of two lanes) compiled into this function: through the entry of its width
    // a 2 x 6 call took 3 to 5 ns more, a twentieth of it
    if (n == 2) moments_of_order<2, 2>(column, obs, m, w, RES);
    else if (four_lanes(n, wide)) moments_four(n, column, obs, m, w, RES);
    else moments_two(n, column, obs, m, w, RES);
}

}  // namespace torvex_internal
