// Order 2: the closed form in place of tridiagonalise and bisect, and the vectors of its two
// eigenvalues.
#include "order_two.h"

#include "colmajor.h"
#include "phases.h"

namespace torvex_internal {

double order_two_values(const double* A, int LDA, int M, double* WK1, double* E_) {
    const Mat<const double> a{A, LDA, 2};
    const Mat<double> wk1{WK1, LDA, 6};
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};
    wk1(1, kE) = a(2, 1);
    const OrderTwoValues values = order_two_closed_form(a(1, 1), a(2, 2), a(2, 1), M);
    E(1) = values.first;
    if (mabs == 2) E(2) = values.second;
    return values.tau;
}

#if defined(__SSE2__)

// The vectors in registers (order_two.h), then WK1, WK2 and V as inverse_iterate and
// back_transform leave them.
TORVEX_ALIGN_STACK void order_two_vectors(const double* A, int LDA, int MV, double tau, double* WK1, int* WK2,
                                          const double* E_, double* V) {
    const Mat<const double> a{A, LDA, 2};
    const Mat<double> wk1{WK1, LDA, 6};
    const int mv = MV < 0 ? -MV : MV;
    const Mat<double> v{V, LDA, mv};
    const double d1 = a(1, 1), d2 = a(2, 2);
    wk1(1, kD) = d1;
    wk1(2, kD) = d2;
    const OrderTwoVectors x = order_two_kernel(d1, d2, a(2, 1), MV, tau, E_[0], mv == 2 ? E_[1] : E_[0]);

    wk1(2, kE) = 0.0;
    _mm_storeh_pd(&wk1(1, kE2), x.piv1);
    _mm_storeh_pd(&wk1(2, kE2), x.piv2);
    _mm_storeh_pd(&wk1(1, kQ), x.q1);
    _mm_storeh_pd(&wk1(2, kQ), x.q2);
    wk1(1, kR) = 0.0;
    _mm_storeh_pd(&wk1(1, kMul), x.mul);
    WK2[0] = (_mm_movemask_pd(x.keep) & 2) != 0 ? 0 : 1;
    if (mv == 2) {
        _mm_storeh_pd(&v(1, 2), x.row1);
        _mm_storeh_pd(&v(2, 2), x.row2);
    }
    _mm_storel_pd(&v(1, 1), x.row1);
    _mm_storel_pd(&v(2, 1), x.row2);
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
