#include "moments.h"

#include "colmajor.h"
#include "packets.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvex_internal {

namespace {

// The sums of the means and of the cross products run over the selected observations j = 1..m in
// increasing order, each from 0, as one chain of additions per sum; what is vectorised is the set of
// sums advanced together. Column j of XSEL holds x(1..n, j) side by side, so L rows p..p+L-1 form one
// packet, and its products with x(q, j) are the L independent sums S(p..p+L-1, q). Each lane does
// the scalar form's operations exactly: the product of two widened floats, which is exact, added to
// its sum, never contracted (-ffp-contract=off).

// Rows n + 1 to kPadRows of a column of XSEL are zero when the sums read it. A packet of the last rows,
// or the second column of a pair beyond n, reads them into lanes whose sums are never stored; zeros
// there rather than the indeterminate values of a Storage on the caller's stack, or subnormals left
// by other data, which would cost the processor a slow assist. A packet of four starts at most at
// the last odd row <= kMaxN.
constexpr int kPadRows = (kMaxN % 2 == 1 ? kMaxN : kMaxN - 1) + 3;
static_assert(kPadRows <= kLdX, "the padding rows lie inside a column of XSEL");
static_assert(kPadRows % 4 == 0, "XD, the widened XSEL, is made of whole packets of four");

// Up to four variables the gather and the sums share one pass over the observations.
constexpr int kGatheredMaxN = 4;

// Packets of L rows from row q down to row n.
constexpr int packets(int L, int n, int q) { return (n - q + L) / L; }

// Adds, for the c = 0..kK-1 packets of rows q + Lc.., the products with x(q) to acc[2c] and those with
// x(q + 1) to acc[2c + 1]; with kRows each packet itself to rows[c]. from points at x(q, j).
template <int L, int kK, bool kRows, class T>
TORVEX_KERNEL void pair_step(Packet<L>* acc, Packet<L>* rows, const T* from) {
    const double x0 = static_cast<double>(from[0]), x1 = static_cast<double>(from[1]);
    for (int c = 0; c < kK; ++c) {
        Packet<L> xp;
        load<L>(xp, from + L * c);
        acc[2 * c] += xp * x0;
        acc[2 * c + 1] += xp * x1;
        if (kRows) rows[c] += xp;
    }
}

// S(p, kQ) and S(p, kQ + 1), p = kQ..kN, into sum(p, q) from the packets pair_step left in acc.
template <int L, int kN, int kQ>
TORVEX_KERNEL void store_pair(const Packet<L>* acc, Mat<double> sum) {
    for (int p = kQ; p <= kN; ++p) sum(p, kQ) = acc[2 * ((p - kQ) / L)][(p - kQ) % L];
    for (int p = kQ + 1; p <= kN; ++p) sum(p, kQ + 1) = acc[2 * ((p - kQ) / L) + 1][(p - kQ) % L];
}

// One pass over the observations for the column pair kQa and, unless kQb is 0, the pair kQb; with
// kRows (kQa = 1) also the row sums, from the same packets. x(p, j) lies at x[(p - 1) + ld (j - 1)].
template <int L, int kN, int kQa, int kQb, bool kRows, class T>
TORVEX_KERNEL void pass(const T* x, int ld, int m, double* msum, Mat<double> sum) {
    static_assert(!kRows || kQa == 1, "the row sums come from the packets of rows 1..n");
    constexpr int kA = packets(L, kN, kQa), kB = kQb > 0 ? packets(L, kN, kQb) : 0;
    Packet<L> a[2 * kA] = {}, b[2 * kB + 1] = {}, r[kA] = {};
    for (int j = 0; j < m; ++j) {
        const T* col = x + static_cast<std::ptrdiff_t>(ld) * j;
        pair_step<L, kA, kRows>(a, r, col + (kQa - 1));
        if constexpr (kB > 0) pair_step<L, kB, false>(b, r, col + (kQb - 1));
    }
    store_pair<L, kN, kQa>(a, sum);
    if constexpr (kB > 0) store_pair<L, kN, kQb>(b, sum);
    if constexpr (kRows)
        for (int p = 1; p <= kN; ++p) msum[p - 1] = r[(p - 1) / L][(p - 1) % L];
}

// The column pairs from kLo up and from kHi down, two to a pass: enough sums side by side to keep
// the adder busy, and few enough for the registers.
template <int L, int kN, int kLo, int kHi, class T>
TORVEX_KERNEL void pairs(const T* x, int ld, int m, double* msum, Mat<double> sum) {
    if constexpr (kLo <= kHi) {
        pass<L, kN, kLo, (kLo < kHi ? kHi : 0), false>(x, ld, m, msum, sum);
        pairs<L, kN, kLo + 2, kHi - 2>(x, ld, m, msum, sum);
    }
}

// All row sums and cross products of kN rows: pair 1 with the row sums, then the other pairs, the
// first with the last.
template <int L, int kN, class T>
TORVEX_KERNEL void sums(const T* x, int ld, int m, double* msum, Mat<double> sum) {
    pass<L, kN, 1, 0, true>(x, ld, m, msum, sum);
    pairs<L, kN, 3, (kN % 2 == 1 ? kN : kN - 1)>(x, ld, m, msum, sum);
}

// XSEL(p, j) = value of selected variable p at selected observation j, column by column; rows kN + 1
// to kPadRows zero.
template <int kN>
TORVEX_KERNEL void gather(const float* const* column, const int* obs, int m, float* XSEL) {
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

// kN > kGatheredMaxN: XSEL first, then the sums in as few passes as the registers allow. Two lanes
// read XSEL itself, a load widening two floats; four lanes read it widened once into XD, since
// widening in every pass would cost more than the pass's own additions.
template <int L, int kN>
TORVEX_KERNEL void gather_then_sums(const float* const* column, const int* obs, int m, float* XSEL, double* msum,
                                    Mat<double> sum) {
    gather<kN>(column, obs, m, XSEL);
    if constexpr (L == 2) {
        sums<L, kN>(XSEL, kLdX, m, msum, sum);
    } else {
        alignas(32) double xd[kPadRows * kMaxObs];
        for (int j = 0; j < m; ++j)
            for (int g = 0; g < kPadRows; g += L) {
                Packet<L> v;
                load<L>(v, XSEL + static_cast<std::ptrdiff_t>(kLdX) * j + g);
                std::memcpy(xd + kPadRows * j + g, &v, sizeof v);
            }
        sums<L, kN>(xd, kPadRows, m, msum, sum);
    }
}

template <int L, int kN>
TORVEX_KERNEL void sums_of_order(const float* const* column, const int* obs, int m, float* XSEL, double* msum,
                                 Mat<double> sum) {
    if constexpr (kN <= kGatheredMaxN) gather_sums<L, kN>(column, obs, m, XSEL, msum, sum);
    else gather_then_sums<L, kN>(column, obs, m, XSEL, msum, sum);
}

// XSEL, the row sums msum(1..n) and the cross products S(p, q), p >= q, of n = 0..kMaxN selected
// variables in L lanes; n = 0 does nothing.
template <int L>
TORVEX_KERNEL void gather_and_sum(int n, const float* const* column, const int* obs, int m, float* XSEL,
                                  double* msum, Mat<double> sum) {
    static_assert(kMaxN == 10, "one case per order");
    switch (n) {
        case 1: sums_of_order<L, 1>(column, obs, m, XSEL, msum, sum); break;
        case 2: sums_of_order<L, 2>(column, obs, m, XSEL, msum, sum); break;
        case 3: sums_of_order<L, 3>(column, obs, m, XSEL, msum, sum); break;
        case 4: sums_of_order<L, 4>(column, obs, m, XSEL, msum, sum); break;
        case 5: sums_of_order<L, 5>(column, obs, m, XSEL, msum, sum); break;
        case 6: sums_of_order<L, 6>(column, obs, m, XSEL, msum, sum); break;
        case 7: sums_of_order<L, 7>(column, obs, m, XSEL, msum, sum); break;
        case 8: sums_of_order<L, 8>(column, obs, m, XSEL, msum, sum); break;
        case 9: sums_of_order<L, 9>(column, obs, m, XSEL, msum, sum); break;
        case 10: sums_of_order<L, 10>(column, obs, m, XSEL, msum, sum); break;
        default: break;
    }
}

void gather_and_sum_two(int n, const float* const* column, const int* obs, int m, float* XSEL, double* msum,
                        Mat<double> sum) {
    gather_and_sum<2>(n, column, obs, m, XSEL, msum, sum);
}

TORVEX_FOUR_LANES void gather_and_sum_four(int n, const float* const* column, const int* obs, int m, float* XSEL,
                                           double* msum, Mat<double> sum) {
    gather_and_sum<4>(n, column, obs, m, XSEL, msum, sum);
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
void prefetch(const float* const* column, int n, const int* obs, int m) {
    constexpr std::ptrdiff_t kLine = 64;
    for (int p = 0; p < n; ++p) {
        const char* first = reinterpret_cast<const char*>(column[p] + obs[0]);
        const std::ptrdiff_t span = (obs[m - 1] - obs[0]) * static_cast<std::ptrdiff_t>(sizeof(float));
        for (std::ptrdiff_t at = 0; at < span; at += kLine) __builtin_prefetch(first + at);
        __builtin_prefetch(first + span);  // the line of the last value, when the steps passed over it
    }
}

// From the row sums s and the raw cross products in the lower triangle of COV, the means, the
// covariances and the correlations, for order kN (or n when kN is 0).
template <int kN>
void finish(int n_, int m, const double* s, Storage& w, float* RES) {
    const int n = kN > 0 ? kN : n_;
    const Vec<double> mean{w.XMEAN, kMaxN};
    const Mat<double> cov{w.COV, kLd, kMaxN}, cor{w.COR, kLd, kMaxN};
    for (int p = 1; p <= n; ++p) {
        mean(p) = s[p - 1] / m;
        RES[kResMean + p - 1] = to_res(mean(p));
    }
    // the raw cross products are in the lower triangle of COV; both triangles from the same sum, so COV is exactly symmetric
    for (int q = 1; q <= n; ++q) {
        for (int p = q; p <= n; ++p) {
            cov(p, q) = cov(p, q) / m - mean(p) * mean(q);
            cov(q, p) = cov(p, q);
        }
    }
    for (int p = 1; p <= n; ++p) RES[kResVar + p - 1] = to_res(cov(p, p));

    for (int q = 1; q <= n; ++q) {
        cor(q, q) = 1.0;
        for (int p = q + 1; p <= n; ++p) {
            cor(p, q) = cov(p, q) / std::sqrt(cov(p, p) * cov(q, q));
            cor(q, p) = cor(p, q);
        }
    }
}

}  // namespace

void read_flags(const std::int32_t* ICTL, int NVAR, int NOBS, Storage& w, int* n, int* m) {
    int nsel = 0, msel = 0;
    for (int v = 1; v <= NVAR; ++v) {
        w.varFlags[v - 1] = ICTL[kIctlVarFlag + v - 1];
        if (w.varFlags[v - 1] == 1) ++nsel;
    }
    for (int o = 1; o <= NOBS; ++o) {
        w.obsFlags[o - 1] = ICTL[kIctlObsFlag + o - 1];
        if (w.obsFlags[o - 1] == 1) ++msel;
    }
    *n = nsel;
    *m = msel;
}

void moments(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES) {
    moments_path(DAT, NVAR, NOBS, n, m, w, RES, true);
}

TORVEX_ALIGN_STACK void moments_path(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES,
                                     bool wide) {
    assert(n <= kMaxN);
    int obs[kMaxObs];
    const float* column[kMaxVar];
    list_selection(DAT, NVAR, NOBS, n, m, w, obs, column);
    if (m > 0) prefetch(column, n, obs, m);
    double s[kMaxN];
    const Mat<double> cov{w.COV, kLd, kMaxN};
    if (four_lanes(n, wide)) gather_and_sum_four(n, column, obs, m, w.XSEL, s, cov);
    else gather_and_sum_two(n, column, obs, m, w.XSEL, s, cov);
    if (n == 2) finish<2>(n, m, s, w, RES);
    else finish<0>(n, m, s, w, RES);
}

}  // namespace torvex_internal
