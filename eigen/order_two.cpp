// Order 2: the closed form in place of tridiagonalise and bisect, and the vectors of its two
// eigenvalues.
#include "colmajor.h"
#include "lanes.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

double order_two_values(const double* A, int LDA, int M, double* WK1, double* E_) {
    const Mat<const double> a{A, LDA, 2};
    const Mat<double> wk1{WK1, LDA, 6};
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};

    // r is the eigenvalue of larger magnitude and delta / r the other; the radicand h^2 - delta
    // = ((a - b) / 2)^2 + g^2 cannot be negative except by rounding, so it is held at 0, and the
    // zero matrix (r = 0) gives 0 twice rather than 0 / 0.
    const double a11 = a(1, 1), a22 = a(2, 2), g = a(2, 1);
    wk1(1, kE) = g;
    const double h = (a11 + a22) * 0.5;
    const double delta = a11 * a22 - g * g;
    double radicand = h * h - delta;
    if (radicand < 0.0) radicand = 0.0;
    const double s = std::sqrt(radicand);
    double r = std::fabs(h) + s;
    if (h < 0.0) r = -r;
    const double other = r == 0.0 ? 0.0 : delta / r;
    const bool r_first = (M > 0) == (h >= 0.0);  // r is the larger exactly when h >= 0
    E(1) = r_first ? r : other;
    if (mabs == 2) E(2) = r_first ? other : r;

    // A is its own tridiagonal form, and no bracket is searched (tol = 0): coinciding
    // eigenvalues (a multiple of the identity) get orthogonal eigenvectors as for the larger orders.
    double d[2] = {a11, a22}, e[1] = {g};
    return closeness_tolerance(tridiagonal_norm(2, Vec<double>{d}, Vec<double>{e}), 0.0);
}

#if defined(__SSE2__)

namespace {

// (x, y) of unit length lane by lane, the squared length summed from 0
inline void unit_length(__m128d& x, __m128d& y) {
    const __m128d sigma = _mm_add_pd(_mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(x, x)), _mm_mul_pd(y, y));
    const __m128d f = unit_factor(sigma);
    x = _mm_mul_pd(f, x);
    y = _mm_mul_pd(f, y);
}

}  // namespace

// inverse_iterate and back_transform for N = 2 with the values kept in registers. The two lanes
// hold the vectors of E(1) and E(2), or of E(1) twice when one is wanted (the second lane then
// leaves the factor in WK1 as the last vector's). Each lane follows the lane rule of lanes.h.
// Order 2 has no reflectors; e(2) = 0 makes r(1) = 0 and q(2) = 0 or -m * 0.
TORVEX_ALIGN_STACK void order_two_vectors(const double* A, int LDA, int MV, double tau, double* WK1, int* WK2,
                                          const double* E_, double* V) {
    const Mat<const double> a{A, LDA, 2};
    const Mat<double> wk1{WK1, LDA, 6};
    const int mv = MV < 0 ? -MV : MV;
    const Mat<double> v{V, LDA, mv};
    const double d1 = a(1, 1), d2 = a(2, 2), g = a(2, 1);
    const double E1 = E_[0], E2 = mv == 2 ? E_[1] : E1;
    const bool coincide = mv == 2 && std::fabs(E2 - E1) < tau;
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1.0), tiny = _mm_set1_pd(kTiny);
    wk1(1, kD) = d1;
    wk1(2, kD) = d2;

    // start vectors: ones, or the first two pseudo-random values for an E(2) within tau of E(1)
    __m128d x1 = one, x2 = one;
    if (coincide) {
        const int s1 = next_state(kSeed), s2 = next_state(s1);
        x1 = _mm_set_pd(state_value(s1), 1.0);
        x2 = _mm_set_pd(state_value(s2), 1.0);
    }

    // P (T - lambda I) = L U, then U x = b
    const __m128d lambda = _mm_set_pd(E2, E1);
    const __m128d G = _mm_set1_pd(g);
    const __m128d p1 = _mm_sub_pd(_mm_set1_pd(d1), lambda), D = _mm_sub_pd(_mm_set1_pd(d2), lambda);
    const __m128d keep = _mm_cmpge_pd(magnitude(p1), magnitude(G));
    const __m128d p = choose(_mm_and_pd(keep, _mm_cmpeq_pd(p1, zero)), tiny, p1);
    const __m128d m = _mm_div_pd(choose(keep, G, p), choose(keep, p, G));
    const __m128d piv1 = choose(keep, p, G);
    __m128d piv2 = _mm_sub_pd(choose(keep, D, G), _mm_mul_pd(m, choose(keep, G, D)));
    const __m128d q1 = choose(keep, G, D);
    const __m128d q2 = choose(keep, zero, _mm_sub_pd(zero, _mm_mul_pd(m, zero)));
    piv2 = choose(_mm_cmpeq_pd(piv2, zero), tiny, piv2);
    x2 = _mm_div_pd(x2, piv2);
    x1 = _mm_div_pd(_mm_sub_pd(x1, _mm_mul_pd(q1, x2)), piv1);

    wk1(2, kE) = 0.0;
    _mm_storeh_pd(&wk1(1, kE2), piv1);
    _mm_storeh_pd(&wk1(2, kE2), piv2);
    _mm_storeh_pd(&wk1(1, kQ), q1);
    _mm_storeh_pd(&wk1(2, kQ), q2);
    wk1(1, kR) = 0.0;
    _mm_storeh_pd(&wk1(1, kMul), m);
    WK2[0] = (_mm_movemask_pd(keep) & 2) != 0 ? 0 : 1;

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
    if (mv == 2) {
        _mm_storeh_pd(&v(1, 2), x1);
        _mm_storeh_pd(&v(2, 2), x2);
    }
    _mm_storel_pd(&v(1, 1), x1);
    _mm_storel_pd(&v(2, 1), x2);
}

#else

// Without SSE2 the phases themselves, which order 2 passes through without a reflector.
void order_two_vectors(const double* A, int LDA, int MV, double tau, double* WK1, int* WK2, const double* E,
                       double* V) {
    const Mat<const double> a{A, LDA, 2};
    const Mat<double> wk1{WK1, LDA, 6};
    wk1(1, kD) = a(1, 1);
    wk1(2, kD) = a(2, 2);
    inverse_iterate(2, LDA, MV, tau, WK1, WK2, E, V);
    back_transform(A, 2, LDA, MV, tau, WK1, E, V);
}

#endif

}  // namespace torvex_internal
