#include "estimates.h"
#include "packets.h"

#include <algorithm>
#include <cmath>

namespace torvex_internal {

#if defined(__SSE2__)
namespace {

// T / norm, whose spectrum lies in [-1, 1]. Its leading minors p(j) = (d(j) - x) p(j-1) -
// e(j-1)^2 p(j-2) stay below 3^10 in magnitude there, so they need no division and cannot
// overflow; the number of sign agreements of consecutive minors is the number of eigenvalues
// at or above x, give or take rounding next to an eigenvalue.
struct Scaled {
    int n;
    double d[kMaxEstimated + 1], e2[kMaxEstimated + 1];  // 1-based
};

// Points counted at a time. Eight in a pass cost half the time of sixteen, and the passes and
// the rounds after them make up for the wider cells: the estimates of 10 x 100 took 810 ns with
// sixteen, 715 with eight, 724 with four first and eight after. Every crowded cell (two
// eigenvalues or more, so at most kMaxEstimated / 2 of them) gets one point at least.
constexpr int kPoints = 8;
static_assert(kPoints >= kMaxEstimated / 2, "a point for every crowded cell");

// The estimates are written once over packets of L lanes (packets.h): they steer the search and
// never decide a count or a result, so the width (and with it the rounding of an estimate) may be
// chosen by the processor.
template <int L>
TORVEX_KERNEL void count_points(const Scaled& t, const double* x, double* count, double* det) {
    constexpr int G = kPoints / L;
    const Packet<L> zero{}, one = zero + 1.0;
    Packet<L> xv[G], p0[G], p1[G], c[G];
    for (int g = 0; g < G; ++g) {
        load<L>(xv[g], x + L * g);
        p0[g] = zero + 1.0;
        p1[g] = t.d[1] - xv[g];
        c[g] = (Mask<L>)(zero <= p1[g]) ? one : zero;
    }
    for (int j = 2; j <= t.n; ++j) {
        const double dj = t.d[j], ej = t.e2[j - 1];
        for (int g = 0; g < G; ++g) {
            Packet<L> p2;
            multiply_subtract<L>(p2, dj - xv[g], p1[g], ej * p0[g]);
            c[g] += (Mask<L>)(zero <= p2 * p1[g]) ? one : zero;
            p0[g] = p1[g];
            p1[g] = p2;
        }
    }
    for (int g = 0; g < G; ++g) {
        store<L>(count + L * g, c[g]);
        store<L>(det + L * g, p1[g]);
    }
}

// p(n) = det(T - xI) / norm^n, its first derivative q and half its second r at x, and with Count
// the count there too. Each chain is one multiply-subtract per step, fused in four lanes (packets.h),
// as the estimates only steer and their rounding is free (fused, 10 x 100 took 50 ns less).
template <int L, bool Count>
TORVEX_KERNEL void minors(const Scaled& t, const Packet<L>& x, Packet<L>& p1, Packet<L>& q1, Packet<L>& r1,
                          Packet<L>& c1) {
    const Packet<L> zero{}, one = zero + 1.0;
    Packet<L> p0 = one, p = t.d[1] - x, q0 = zero, q = zero - one, r0 = zero, r = zero;
    Packet<L> c = (Mask<L>)(zero <= p) ? one : zero;
    for (int j = 2; j <= t.n; ++j) {
        const double dj = t.d[j], ej = t.e2[j - 1];
        const Packet<L> a = dj - x;
        const Packet<L> e = zero + ej;
        Packet<L> p2, q2, r2, q_off, r_off;  // the terms off the chains first
        multiply_add<L>(q_off, e, q0, p);
        multiply_add<L>(r_off, e, r0, q);
        multiply_subtract<L>(p2, a, p, ej * p0);
        multiply_subtract<L>(q2, a, q, q_off);
        multiply_subtract<L>(r2, a, r, r_off);
        if (Count) c += (Mask<L>)(zero <= p2 * p) ? one : zero;
        p0 = p;
        p = p2;
        q0 = q;
        q = q2;
        r0 = r;
        r = r2;
    }
    p1 = p;
    q1 = q;
    r1 = r;
    if (Count) c1 = c;
}

// Halley's method on det(T - xI) for every eigenvalue at once, eigenvalue k in lane k - 1 with
// its cell: ends hi > lo, the counts there and det(T - xI) / norm^n there. A step is taken where
// the cell holds eigenvalue k alone and the step stays inside it; else the cell is halved. Once
// every cell of a group holds its eigenvalue alone and det differs in sign at its ends, the
// group's rounds take no counts: the sign of det at x against that at hi keeps the cells. A group
// stops once no lane moves by more than 2^-30 (the step after would be far below the tolerance
// of any play), and costs the rounds of the others nothing; all stop after kRounds. A lane whose
// cell still holds close neighbours after the passes halves it until it holds its eigenvalue
// alone: with 14 rounds, 66 of 400,000 random blocks (orders 3 to 10) had an estimate left short
// and fell back to the tree search, with 24 none; the rounds not needed cost nothing.
constexpr int kRounds = 24;

template <int L, int Groups>
TORVEX_KERNEL void halley(const Scaled& t, const double* lo_, const double* hi_, const double* count_lo_,
                          const double* count_hi_, const double* det_lo_, const double* det_hi_, const double* x0,
                          double* out) {
    const Packet<L> zero{}, one = zero + 1.0;
    const Packet<L> still = zero + 0x1p-60;  // (2^-30)^2
    Packet<L> lo[Groups], hi[Groups], k[Groups], x[Groups], count_lo[Groups], count_hi[Groups];
    Packet<L> det_lo[Groups], det_hi[Groups];
    for (int g = 0; g < Groups; ++g) {
        load<L>(lo[g], lo_ + L * g);
        load<L>(hi[g], hi_ + L * g);
        load<L>(count_lo[g], count_lo_ + L * g);
        load<L>(count_hi[g], count_hi_ + L * g);
        load<L>(det_lo[g], det_lo_ + L * g);
        load<L>(det_hi[g], det_hi_ + L * g);
        load<L>(x[g], x0 + L * g);
        for (int i = 0; i < L; ++i) k[g][i] = std::min(L * g + i + 1, t.n) - 0.5;
    }
    unsigned active = (1u << Groups) - 1;  // groups with a lane still moving; the others stay put
    unsigned counted = active;             // groups whose cells are kept by counts
    Packet<L> p1[Groups] = {}, q1[Groups] = {}, r1[Groups] = {}, c[Groups] = {};  // minor, its derivatives, count
    for (int round = 0; round < kRounds && active != 0; ++round) {
        // one group after another, so that a group's recurrences stay in registers; the steps
        // that follow for a group overlap the recurrences of the next
        for (int g = 0; g < Groups; ++g) {
            if (!(active >> g & 1)) continue;
            if (counted >> g & 1) minors<L, true>(t, x[g], p1[g], q1[g], r1[g], c[g]);
            else minors<L, false>(t, x[g], p1[g], q1[g], r1[g], c[g]);
        }
        for (int g = 0; g < Groups; ++g) {
            if (!(active >> g & 1)) continue;
            const bool count = counted >> g & 1;
            // eigenvalue k at or above x: by the count, or by det's sign against that at hi
            const Mask<L> above = count ? (Mask<L>)(c[g] > k[g]) : (Mask<L>)(p1[g] * det_hi[g] <= zero);
            lo[g] = above ? x[g] : lo[g];
            hi[g] = above ? hi[g] : x[g];
            det_lo[g] = above ? p1[g] : det_lo[g];
            det_hi[g] = above ? det_hi[g] : p1[g];
            if (count) {
                count_lo[g] = above ? c[g] : count_lo[g];
                count_hi[g] = above ? count_hi[g] : c[g];
            }
            const Mask<L> alone = (Mask<L>)(count_lo[g] - count_hi[g] == one);
            if (count && !any<L>(~(alone & (Mask<L>)(det_lo[g] * det_hi[g] < zero)))) counted &= ~(1u << g);
            // Halley: x - p p' / (p'^2 - p p'' / 2)
            const Packet<L> step = x[g] - p1[g] * q1[g] / (q1[g] * q1[g] - p1[g] * r1[g]);
            const Packet<L> move = step - x[g];
            const Mask<L> settled = (Mask<L>)(move * move <= 1e-30);  // |move| <= 1e-15
            const Mask<L> inside = ((Mask<L>)(step > lo[g]) & (Mask<L>)(step < hi[g])) | settled;
            const Packet<L> next = (alone & inside) ? step : (lo[g] + hi[g]) * 0.5;
            const Packet<L> moved = next - x[g];
            if (!any<L>((Mask<L>)(moved * moved > still))) active &= ~(1u << g);  // |moved| <= 2^-30
            x[g] = next;
        }
    }
    for (int g = 0; g < Groups; ++g) store<L>(out + L * g, x[g]);
}

// halley with the number of groups given at run time
template <int L, int Groups = 1>
TORVEX_KERNEL void halley_groups(int groups, const Scaled& t, const double* lo, const double* hi,
                                 const double* count_lo, const double* count_hi, const double* det_lo,
                                 const double* det_hi, const double* x0, double* out) {
    if constexpr (L * Groups < kMaxEstimated + L) {
        if (groups == Groups) halley<L, Groups>(t, lo, hi, count_lo, count_hi, det_lo, det_hi, x0, out);
        else halley_groups<L, Groups + 1>(groups, t, lo, hi, count_lo, count_hi, det_lo, det_hi, x0, out);
    }
}

// Lanes for every estimate: kMaxEstimated rounded up to whole packets of four.
constexpr int kLanes = (kMaxEstimated + 3) / 4 * 4;

template <int L>
TORVEX_KERNEL void estimate(int n, const Vec<double>& d, const Vec<double>& e2, double norm, double* u) {
    Scaled t;
    t.n = n;
    const double scale = 1.0 / norm;
    t.d[1] = d(1) * scale;  // n >= 2
    for (int j = 2; j <= n; ++j) t.d[j] = d(j) * scale;
    for (int j = 1; j < n; ++j) t.e2[j] = e2(j) * scale * scale;

    // The cell of each eigenvalue k: ends hi > lo with the counts there (count_hi < k <= count_lo)
    // and det(T - xI) / norm^n there (infinite, of its sign, at the ends of [-1, 1]). First the
    // cells of kPoints even points; then, twice, every cell holding two or more eigenvalues is
    // split by up to kPoints more points, shared out among such cells.
    struct Cell {
        double hi, lo, count_hi, count_lo, det_hi, det_lo;
    };
    Cell cell[kMaxEstimated + 1];  // 1-based
    double x[kPoints], c[kPoints], p[kPoints];
    for (int g = 0; g < kPoints; ++g) x[g] = (kPoints - 1 - 2 * g) / (kPoints + 1.0);
    count_points<L>(t, x, c, p);
    // beyond every eigenvalue det has the sign of (-x)^n; its size there is not known (an
    // infinite one starts no chord)
    const Cell whole{1.0 + 0x1p-40, -1.0 - 0x1p-40, 0.0, static_cast<double>(n), n % 2 ? -HUGE_VAL : HUGE_VAL, HUGE_VAL};
    // eigenvalue k in the part of `from` cut by points x(0..count-1) (descending, counts c, dets p).
    // r enters as the place of eigenvalue k - 1 among the same points (or first) and leaves as that
    // of k: every point before it counts under k - 1, hence under k, so the walk goes on from there
    // and finds the same first point counting k or more as a walk from `first`.
    const auto place = [&](const Cell& from, int first, int count, int k, int& r, Cell& to) {
        while (r < first + count && c[r] < k) ++r;
        to.hi = r == first ? from.hi : x[r - 1];
        to.count_hi = r == first ? from.count_hi : c[r - 1];
        to.det_hi = r == first ? from.det_hi : p[r - 1];
        to.lo = r == first + count ? from.lo : x[r];
        to.count_lo = r == first + count ? from.count_lo : c[r];
        to.det_lo = r == first + count ? from.det_lo : p[r];
    };
    for (int k = 1, r = 0; k <= n; ++k) place(whole, 0, kPoints, k, r, cell[k]);
    for (int pass = 0; pass < 2; ++pass) {
        int first_k[kMaxEstimated], nc = 0;  // the first eigenvalue of each crowded cell
        for (int k = 1; k <= n; ++k)
            if (cell[k].count_lo - cell[k].count_hi >= 2.0 && (k == 1 || cell[k - 1].hi != cell[k].hi)) first_k[nc++] = k;
        if (nc == 0) break;
        const int per = kPoints / nc;
        int m = 0;
        for (int q = 0; q < nc; ++q) {
            const Cell& z = cell[first_k[q]];
            for (int r = 1; r <= per; ++r) x[m++] = z.hi - (z.hi - z.lo) * (r / (per + 1.0));
        }
        for (int g = m; g < kPoints; ++g) x[g] = x[m - 1];
        count_points<L>(t, x, c, p);
        for (int q = 0; q < nc; ++q) {
            const Cell old = cell[first_k[q]];
            int r = q * per;
            for (int k = first_k[q]; k <= n && cell[k].hi == old.hi && cell[k].lo == old.lo; ++k)
                place(old, q * per, per, k, r, cell[k]);
        }
    }

    double lo[kLanes], hi[kLanes], count_lo[kLanes], count_hi[kLanes], det_lo[kLanes], det_hi[kLanes];
    double x0[kLanes], out[kLanes];
    const int lanes = (n + L - 1) / L * L;  // spare lanes repeat the last eigenvalue
    for (int k = 1; k <= lanes; ++k) {
        const Cell& z = cell[std::min(k, n)];
        hi[k - 1] = z.hi;
        lo[k - 1] = z.lo;
        count_hi[k - 1] = z.count_hi;
        count_lo[k - 1] = z.count_lo;
        det_hi[k - 1] = z.det_hi;
        det_lo[k - 1] = z.det_lo;
        // start where the chord of det(T - xI) across the cell meets zero, if the cell holds
        // eigenvalue k alone and det changes sign across it; else at the midpoint
        const double chord = z.hi - z.det_hi * ((z.hi - z.lo) / (z.det_hi - z.det_lo));
        const bool alone = z.count_lo - z.count_hi == 1.0 && z.det_hi * z.det_lo < 0.0;
        x0[k - 1] = alone && chord > z.lo && chord < z.hi ? chord : 0.5 * (z.lo + z.hi);
    }
    halley_groups<L>(lanes / L, t, lo, hi, count_lo, count_hi, det_lo, det_hi, x0, out);
    for (int k = 0; k < n; ++k) u[k] = out[k] * norm;
    // lane k ends in the cell of eigenvalue k, so the lanes descend, but for rounding at a cell end
    for (int k = 0; k + 1 < n; ++k)
        if (u[k] < u[k + 1]) {
            std::sort(u, u + n, [](double a, double b) { return a > b; });
            break;
        }
}

void estimate_two(int n, const Vec<double>& d, const Vec<double>& e2, double norm, double* u) {
    estimate<2>(n, d, e2, norm, u);
}

TORVEX_FOUR_LANES void estimate_four(int n, const Vec<double>& d, const Vec<double>& e2, double norm, double* u) {
    estimate<4>(n, d, e2, norm, u);
}

}  // namespace

// Four lanes wherever the processor has them: 10 x 100 was 230 ns faster per call and 6 x 50
// 55 ns; at 4 x 50, where the two groups of two lanes become one packet, 25 ns.

bool estimate_eigenvalues(int n, const Vec<double>& d, const Vec<double>& e2, double norm, double* u, bool wide) {
    if (n < 2 || n > kMaxEstimated) return false;
    if (wide && TORVEX_HAVE_FOUR_LANES()) estimate_four(n, d, e2, norm, u);
    else estimate_two(n, d, e2, norm, u);
    return true;
}
#else
bool estimate_eigenvalues(int, const Vec<double>&, const Vec<double>&, double, double*, bool) { return false; }
#endif

}  // namespace torvex_internal
