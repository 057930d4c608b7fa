// Order 2 in registers: the closed form of the eigenvalues and the vectors of both, as kernels
// that EIGRS (order_two.cpp, through WK1, E and V) and the analysis (straight into RES) share.
#ifndef TORVEX_EIGEN_ORDER_TWO_H
#define TORVEX_EIGEN_ORDER_TWO_H

#include "lanes.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

// The eigenvalues of [[a11, g], [g, a22]] in the order bisect gives them for M (E(1), then E(2)),
// and the closeness tolerance.
struct OrderTwoValues {
    double first, second, tau;
};

// r is the eigenvalue of larger magnitude and delta / r the other; the radicand h^2 - delta
// = ((a - b) / 2)^2 + g^2 cannot be negative except by rounding, so it is held at 0, and the
// zero matrix (r = 0) gives 0 twice rather than 0 / 0. A is its own tridiagonal form, and no
// bracket is searched (tol = 0): coinciding eigenvalues (a multiple of the identity) get
// orthogonal eigenvectors as for the larger orders.
inline OrderTwoValues order_two_closed_form(double a11, double a22, double g, int M) {
    const double h = (a11 + a22) * 0.5;
    const double delta = a11 * a22 - g * g;
    double radicand = h * h - delta;
    if (radicand < 0.0) radicand = 0.0;
    const double s = std::sqrt(radicand);
    double r = std::fabs(h) + s;
    if (h < 0.0) r = -r;
    const double other = r == 0.0 ? 0.0 : delta / r;
    const bool r_first = (M > 0) == (h >= 0.0);  // r is the larger exactly when h >= 0
    double d[2] = {a11, a22}, e[1] = {g};
    const double tau = closeness_tolerance(tridiagonal_norm(2, Vec<double>{d}, Vec<double>{e}), 0.0);
    return {r_first ? r : other, r_first ? other : r, tau};
}

#if defined(__SSE2__)

// The vectors of order 2, rows across: lane 0 of row1 and row2 holds the vector of E(1), lane 1
// that of E(2) (or of E(1) again when one is wanted). The factor is that of lane 1, as
// inverse_iterate leaves the last vector's in WK1 (keep: all ones where the rows stayed in place).
struct OrderTwoVectors {
    __m128d row1, row2;
    __m128d piv1, piv2, q1, q2, mul, keep;
};

// (x, y) of unit length lane by lane, the squared length summed from 0
inline void unit_length(__m128d& x, __m128d& y) {
    const __m128d sigma = _mm_add_pd(_mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(x, x)), _mm_mul_pd(y, y));
    const __m128d f = unit_factor(sigma);
    x = _mm_mul_pd(f, x);
    y = _mm_mul_pd(f, y);
}

// inverse_iterate and back_transform for N = 2 (diagonal d1, d2, off-diagonal g; mv = |MV| of
// the eigenvalues E1, E2, E2 unused for mv = 1), each lane by the lane rule of lanes.h. Order 2
// has no reflectors; e(2) = 0 makes r(1) = 0 and q(2) = 0 or -m * 0.
inline OrderTwoVectors order_two_kernel(double d1, double d2, double g, int MV, double tau, double E1, double E2) {
    const int mv = MV < 0 ? -MV : MV;
    if (mv != 2) E2 = E1;
    const bool coincide = mv == 2 && std::fabs(E2 - E1) < tau;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), tiny = _mm_set1_pd(kTiny);

    // start vectors: ones, or the first two pseudo-random values for an E(2) within tau of E(1)
    __m128d x1 = one, x2 = one;
    if (coincide) {
        const int s1 = next_state(kSeed), s2 = next_state(s1);
        x1 = _mm_set_pd(state_value(s1), 1.0);
        x2 = _mm_set_pd(state_value(s2), 1.0);
    }

    // P (T - lambda I) = L U, then U x = b
    OrderTwoVectors out;
    const __m128d lambda = _mm_set_pd(E2, E1);
    const __m128d G = _mm_set1_pd(g);
    const __m128d p1 = _mm_sub_pd(_mm_set1_pd(d1), lambda), D = _mm_sub_pd(_mm_set1_pd(d2), lambda);
    out.keep = _mm_cmpge_pd(magnitude(p1), magnitude(G));
    const __m128d keep = out.keep;
    const __m128d p = choose(_mm_and_pd(keep, _mm_cmpeq_pd(p1, zero)), tiny, p1);
    out.mul = _mm_div_pd(choose(keep, G, p), choose(keep, p, G));
    out.piv1 = choose(keep, p, G);
    __m128d piv2 = _mm_sub_pd(choose(keep, D, G), _mm_mul_pd(out.mul, choose(keep, G, D)));
    out.q1 = choose(keep, G, D);
    out.q2 = choose(keep, zero, _mm_sub_pd(zero, _mm_mul_pd(out.mul, zero)));
    out.piv2 = piv2 = choose(_mm_cmpeq_pd(piv2, zero), tiny, piv2);
    x2 = _mm_div_pd(x2, piv2);
    x1 = _mm_div_pd(_mm_sub_pd(x1, _mm_mul_pd(out.q1, x2)), out.piv1);

    // largest component (the first of equal magnitude) 1
    const __m128d larger = _mm_cmpgt_pd(magnitude(x2), magnitude(x1));
    const __m128d rho = _mm_div_pd(one, choose(larger, x2, x1));
    x1 = _mm_mul_pd(x1, rho);
    x2 = _mm_mul_pd(x2, rho);

    if (MV > 0) {
        const __m128d y1 = x1, y2 = x2;
        unit_length(x1, x2);
        if (coincide) {
            // the second vector, before unit length, loses its part along the first; then is
            // made of unit length
            const double z1 = _mm_cvtsd_f64(x1), z2 = _mm_cvtsd_f64(x2);
            double b1 = _mm_cvtsd_f64(_mm_unpackhi_pd(y1, y1)), b2 = _mm_cvtsd_f64(_mm_unpackhi_pd(y2, y2));
            const double delta = (0.0 + z1 * b1) + z2 * b2;
            b1 = b1 - delta * z1;
            b2 = b2 - delta * z2;
            const double sigma = (0.0 + b1 * b1) + b2 * b2;
            const double f = sigma != 0.0 ? std::sqrt(1.0 / sigma) : 0.0;
            x1 = _mm_move_sd(_mm_set1_pd(f * b1), x1);
            x2 = _mm_move_sd(_mm_set1_pd(f * b2), x2);
        }
    }
    out.row1 = x1;
    out.row2 = x2;
    return out;
}

#endif

}  // namespace torvex_internal

#endif
