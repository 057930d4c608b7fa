#include "estimates.h"
#include "lanes.h"

#include <algorithm>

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

constexpr int kPoints = 16;  // points counted at a time

void count_points(const Scaled& t, const double* x, double* count, double* det) {
    constexpr int P = kPoints / 2;
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    __m128d xv[P], p0[P], p1[P], c[P];
    const __m128d d1 = _mm_set1_pd(t.d[1]);
    for (int g = 0; g < P; ++g) {
        xv[g] = _mm_loadu_pd(x + 2 * g);
        p0[g] = one;
        p1[g] = _mm_sub_pd(d1, xv[g]);
        c[g] = _mm_and_pd(_mm_cmple_pd(zero, p1[g]), one);
    }
    for (int j = 2; j <= t.n; ++j) {
        const __m128d dj = _mm_set1_pd(t.d[j]), ej = _mm_set1_pd(t.e2[j - 1]);
        for (int g = 0; g < P; ++g) {
            const __m128d p2 = _mm_sub_pd(_mm_mul_pd(_mm_sub_pd(dj, xv[g]), p1[g]), _mm_mul_pd(ej, p0[g]));
            c[g] = _mm_add_pd(c[g], _mm_and_pd(_mm_cmple_pd(zero, _mm_mul_pd(p2, p1[g])), one));
            p0[g] = p1[g];
            p1[g] = p2;
        }
    }
    for (int g = 0; g < P; ++g) {
        _mm_storeu_pd(count + 2 * g, c[g]);
        _mm_storeu_pd(det + 2 * g, p1[g]);
    }
}

// Halley's method on det(T - xI) for every eigenvalue at once, eigenvalue k in lane k - 1 with
// its bracket [lo, hi] and the counts there. A step is taken where the bracket holds eigenvalue
// k alone and the step stays inside it; else the bracket is halved. A pair of lanes stops once
// neither moves by more than 2^-30 (the step after would be far below the tolerance of any
// play); all stop after kRounds.
constexpr int kRounds = 14;

template <int Pairs>
void halley(const Scaled& t, double* lo_, double* hi_, double* count_lo_, double* count_hi_, const double* x0, double* out) {
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd(), half = _mm_set1_pd(0.5);
    const __m128d still = _mm_set1_pd(0x1p-30);
    __m128d lo[Pairs], hi[Pairs], k[Pairs], x[Pairs], count_lo[Pairs], count_hi[Pairs];
    for (int p = 0; p < Pairs; ++p) {
        lo[p] = _mm_loadu_pd(lo_ + 2 * p);
        hi[p] = _mm_loadu_pd(hi_ + 2 * p);
        count_lo[p] = _mm_loadu_pd(count_lo_ + 2 * p);
        count_hi[p] = _mm_loadu_pd(count_hi_ + 2 * p);
        k[p] = _mm_set_pd(std::min(2 * p + 2, t.n) - 0.5, std::min(2 * p + 1, t.n) - 0.5);
        x[p] = _mm_loadu_pd(x0 + 2 * p);
    }
    unsigned active = (1u << Pairs) - 1;  // pairs with a lane still moving; the others stay put
    constexpr bool kSkip = Pairs > 2;     // worth its tests from three pairs on
    __m128d p0[Pairs] = {}, p1[Pairs] = {}, q0[Pairs] = {}, q1[Pairs] = {};  // minors, 1st derivatives
    __m128d r0[Pairs] = {}, r1[Pairs] = {}, c[Pairs] = {};                   // 2nd derivatives, counts
    for (int round = 0; round < kRounds && active != 0; ++round) {
        const __m128d d1 = _mm_set1_pd(t.d[1]);
        for (int p = 0; p < Pairs; ++p) {
            if (kSkip && !(active >> p & 1)) continue;
            p0[p] = one;
            p1[p] = _mm_sub_pd(d1, x[p]);
            q0[p] = zero;
            q1[p] = _mm_sub_pd(zero, one);
            r0[p] = zero;
            r1[p] = zero;
            c[p] = _mm_and_pd(_mm_cmple_pd(zero, p1[p]), one);
        }
        for (int j = 2; j <= t.n; ++j) {
            const __m128d dj = _mm_set1_pd(t.d[j]), ej = _mm_set1_pd(t.e2[j - 1]);
            for (int p = 0; p < Pairs; ++p) {
                if (kSkip && !(active >> p & 1)) continue;
                const __m128d a = _mm_sub_pd(dj, x[p]);
                const __m128d p2 = _mm_sub_pd(_mm_mul_pd(a, p1[p]), _mm_mul_pd(ej, p0[p]));
                const __m128d q2 = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(a, q1[p]), _mm_mul_pd(ej, q0[p])), p1[p]);
                const __m128d r2 = _mm_sub_pd(_mm_sub_pd(_mm_mul_pd(a, r1[p]), _mm_mul_pd(ej, r0[p])), _mm_add_pd(q1[p], q1[p]));
                c[p] = _mm_add_pd(c[p], _mm_and_pd(_mm_cmple_pd(zero, _mm_mul_pd(p2, p1[p])), one));
                p0[p] = p1[p];
                p1[p] = p2;
                q0[p] = q1[p];
                q1[p] = q2;
                r0[p] = r1[p];
                r1[p] = r2;
            }
        }
        for (int p = 0; p < Pairs; ++p) {
            if (kSkip && !(active >> p & 1)) continue;
            const __m128d above = _mm_cmpgt_pd(c[p], k[p]);  // eigenvalue k at or above x
            lo[p] = choose(above, x[p], lo[p]);
            hi[p] = choose(above, hi[p], x[p]);
            count_lo[p] = choose(above, c[p], count_lo[p]);
            count_hi[p] = choose(above, count_hi[p], c[p]);
            const __m128d alone = _mm_cmpeq_pd(_mm_sub_pd(count_lo[p], count_hi[p]), one);
            // Halley: x - 2 p p' / (2 p'^2 - p p'')
            const __m128d pq = _mm_mul_pd(p1[p], q1[p]);
            const __m128d step = _mm_sub_pd(x[p], _mm_div_pd(_mm_add_pd(pq, pq),
                _mm_sub_pd(_mm_mul_pd(_mm_add_pd(q1[p], q1[p]), q1[p]), _mm_mul_pd(p1[p], r1[p]))));
            const __m128d settled = _mm_cmple_pd(magnitude(_mm_sub_pd(step, x[p])), _mm_set1_pd(1e-15));
            const __m128d inside = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(step, lo[p]), _mm_cmplt_pd(step, hi[p])), settled);
            const __m128d next = choose(_mm_and_pd(alone, inside), step, _mm_mul_pd(_mm_add_pd(lo[p], hi[p]), half));
            if (_mm_movemask_pd(_mm_cmpgt_pd(magnitude(_mm_sub_pd(next, x[p])), still)) == 0)
                active &= ~(1u << p);
            x[p] = next;
        }
    }
    for (int p = 0; p < Pairs; ++p) _mm_storeu_pd(out + 2 * p, x[p]);
}

}  // namespace

bool estimate_eigenvalues(int n, const Vec<double>& d, const Vec<double>& e2, double norm, double* u) {
    if (n < 2 || n > kMaxEstimated) return false;
    Scaled t;
    t.n = n;
    const double scale = 1.0 / norm;
    for (int j = 1; j <= n; ++j) t.d[j] = d(j) * scale;
    for (int j = 1; j < n; ++j) t.e2[j] = e2(j) * scale * scale;

    // The cell of each eigenvalue k: ends hi > lo with the counts there (count_hi < k <= count_lo)
    // and det(T - xI) / norm^n there (0 where unknown, at the ends of [-1, 1]). First the cells of
    // 16 even points; then, twice, every cell holding two or more eigenvalues is split by up to
    // 16 more points, shared out among such cells.
    struct Cell {
        double hi, lo, count_hi, count_lo, det_hi, det_lo;
    };
    Cell cell[kMaxEstimated + 1];  // 1-based
    double x[kPoints], c[kPoints], p[kPoints];
    for (int g = 0; g < kPoints; ++g) x[g] = (kPoints - 1 - 2 * g) / (kPoints + 1.0);
    count_points(t, x, c, p);
    const Cell whole{1.0 + 0x1p-40, -1.0 - 0x1p-40, 0.0, static_cast<double>(n), 0.0, 0.0};
    // eigenvalue k in the part of `from` cut by points x(0..count-1) (descending, counts c, dets p)
    const auto place = [&](const Cell& from, int first, int count, int k, Cell& to) {
        int r = first;
        while (r < first + count && c[r] < k) ++r;
        to.hi = r == first ? from.hi : x[r - 1];
        to.count_hi = r == first ? from.count_hi : c[r - 1];
        to.det_hi = r == first ? from.det_hi : p[r - 1];
        to.lo = r == first + count ? from.lo : x[r];
        to.count_lo = r == first + count ? from.count_lo : c[r];
        to.det_lo = r == first + count ? from.det_lo : p[r];
    };
    for (int k = 1; k <= n; ++k) place(whole, 0, kPoints, k, cell[k]);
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
        count_points(t, x, c, p);
        for (int q = 0; q < nc; ++q) {
            const Cell old = cell[first_k[q]];
            for (int k = first_k[q]; k <= n && cell[k].hi == old.hi && cell[k].lo == old.lo; ++k)
                place(old, q * per, per, k, cell[k]);
        }
    }

    double lo[kMaxEstimated], hi[kMaxEstimated], count_lo[kMaxEstimated], count_hi[kMaxEstimated];
    double out[kMaxEstimated];
    double x0[kMaxEstimated];
    const int lanes = n + n % 2;  // an odd order repeats its last eigenvalue in the spare lane
    for (int k = 1; k <= lanes; ++k) {
        const Cell& z = cell[std::min(k, n)];
        hi[k - 1] = z.hi;
        lo[k - 1] = z.lo;
        count_hi[k - 1] = z.count_hi;
        count_lo[k - 1] = z.count_lo;
        // start where the chord of det(T - xI) across the cell meets zero, if the cell holds
        // eigenvalue k alone and det changes sign across it; else at the midpoint
        const double chord = z.hi - z.det_hi * ((z.hi - z.lo) / (z.det_hi - z.det_lo));
        const bool alone = z.count_lo - z.count_hi == 1.0 && z.det_hi * z.det_lo < 0.0;
        x0[k - 1] = alone && chord > z.lo && chord < z.hi ? chord : 0.5 * (z.lo + z.hi);
    }
    switch ((n + 1) / 2) {
        case 1: halley<1>(t, lo, hi, count_lo, count_hi, x0, out); break;
        case 2: halley<2>(t, lo, hi, count_lo, count_hi, x0, out); break;
        case 3: halley<3>(t, lo, hi, count_lo, count_hi, x0, out); break;
        case 4: halley<4>(t, lo, hi, count_lo, count_hi, x0, out); break;
        case 5: halley<5>(t, lo, hi, count_lo, count_hi, x0, out); break;
        default: halley<5>(t, lo, hi, count_lo, count_hi, x0, out); break;
    }
    for (int k = 0; k < n; ++k) u[k] = out[k] * norm;
    // lane k ends in the cell of eigenvalue k, so the lanes descend, but for rounding at a cell end
    for (int k = 0; k + 1 < n; ++k)
        if (u[k] < u[k + 1]) {
            std::sort(u, u + n, [](double a, double b) { return a > b; });
            break;
        }
    return true;
}
#else
bool estimate_eigenvalues(int, const Vec<double>&, const Vec<double>&, double, double*) { return false; }
#endif

}  // namespace torvex_internal
