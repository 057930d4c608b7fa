// The phases of EIGRS for order N >= 3 (order 2 has its own two, below), in calling order,
// and the storage they leave in WK1 (row capacity LDA, rows 1..N of each column):
//
//   column kE = 1   e(i) = T(i+1, i), i = 1..N-1, after tridiagonalise; scratch while it runs.
//                   inverse_iterate sets row N to 0; back_transform replaces e(1..N-2) by the
//                   scales H(j) of the reflectors.
//   column kE2 = 2  e(i)^2 for the Sturm counts; then pivots p(i) of T - lambda I
//   column kQ = 3   first superdiagonal q(i) of the factor U
//   column kR = 4   second superdiagonal r(i) of U
//   column kMul = 5 multipliers of the elimination (recorded, never applied)
//   column kD = 6   d(i) = T(i, i)
//
//   A after tridiagonalise (lower triangle only; the strict upper triangle is never touched):
//
//       d1                    column k, rows k+1..N: u_k, the vector of reflector
//       u1  d2                P_k = I - u_k u_k^T / H_k,  H_k = -e(k) * A(k+1, k)
//       u1  u2  d3            (H_k = 0: column k was already zero, no reflector)
//       u1  u2  e3  d4        A(N, N-1) = e(N-1) needs no reflector
//
#ifndef TORVEX_EIGEN_PHASES_H
#define TORVEX_EIGEN_PHASES_H

#include "colmajor.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace torvex_internal {

constexpr int kE = 1, kE2 = 2, kQ = 3, kR = 4, kMul = 5, kD = 6;

// body(std::integral_constant<int, K>) with K = n for the orders 3 to kFixedOrderMax, which the
// phases and the results are compiled for one by one (their loops of fixed counts unroll and
// their arrays stay in registers), and K = 0, the form for any order, otherwise.
constexpr int kFixedOrderMax = 10;
template <class Body>
inline void for_order(int n, Body&& body) {
    switch (n) {
        case 3: body(std::integral_constant<int, 3>{}); break;
        case 4: body(std::integral_constant<int, 4>{}); break;
        case 5: body(std::integral_constant<int, 5>{}); break;
        case 6: body(std::integral_constant<int, 6>{}); break;
        case 7: body(std::integral_constant<int, 7>{}); break;
        case 8: body(std::integral_constant<int, 8>{}); break;
        case 9: body(std::integral_constant<int, 9>{}); break;
        case 10: body(std::integral_constant<int, 10>{}); break;
        default: body(std::integral_constant<int, 0>{}); break;
    }
    static_assert(kFixedOrderMax == 10, "one case per order");
}

// ||T||inf of the tridiagonal T with diagonal d(1..n) and subdiagonal e(1..n-1), n >= 2: the
// largest row sum of magnitudes, each row summed from the left.
inline double tridiagonal_norm(int n, const Vec<double>& d, const Vec<double>& e) {
    double norm = std::fabs(d(1)) + std::fabs(e(1));
    for (int i = 2; i <= n - 1; ++i) norm = std::max(norm, (std::fabs(e(i - 1)) + std::fabs(d(i))) + std::fabs(e(i)));
    return std::max(norm, std::fabs(e(n - 1)) + std::fabs(d(n)));
}

// The closeness tolerance tau: eigenvalues closer than tau count as one repeated eigenvalue,
// whose vectors start from the pseudo-random values and are made orthogonal. A search stops
// within tol = EPS ||T||inf, so results less than tol apart cannot be told apart and may well be
// equal eigenvalues (the zeros of a singular matrix); 1e-16 ||T||inf is the floor for tiny EPS,
// and all there is for order 2, which searches no bracket (tol = 0). A NaN tol leaves the floor.
inline double closeness_tolerance(double norm, double tol) { return std::max(1.0e-16 * norm, tol); }

// Reduce the symmetric matrix in A (order N >= 3) to tridiagonal T with N-2 reflections.
//   A    in/out  LDA x N   lower triangle read; on exit reflectors and T as drawn above
//   N    in                3 <= N <= LDA
//   WK1  out     LDA x 6   column kD = d(1..N), column kE = e(1..N-1); WK1(N, kE) is scratch
// Nothing else is touched.
void tridiagonalise(double* A, int N, int LDA, double* WK1);

// The |M| largest (M > 0, descending) or smallest (M < 0, ascending) eigenvalues of T by
// bisection with Sturm counts, to a bracket no wider than EPS * ||T||inf.
//   WK1  in/out  LDA x 6   reads columns kD and kE; writes e(i)^2 into column kE2
//   E    out     |M|       the eigenvalues
// Returns the closeness tolerance closeness_tolerance(||T||inf, EPS * ||T||inf). Every search
// ends, whatever T holds.
double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E);

// bisect, with the search first played on the given estimates of all N eigenvalues (descending)
// instead of the solver's own, for the tests: whatever the estimates, the results are those of
// bisect. *held tells whether the play stood, or the searches had to run again without it.
double bisect_steered(int N, int LDA, int M, double EPS, double* WK1, double* E, const double* estimates,
                      bool* held);

// One step of inverse iteration per wanted eigenvalue: column k of V solves U x = b, where
// P (T - E(k) I) = L U and b is all ones, or pseudo-random when |E(k) - E(k-1)| < tau.
//   WK1  in/out  LDA x 6   reads kD, kE; sets WK1(N, kE) = 0; columns kE2..kMul are the factor
//   WK2  out     N - 1     1 where rows i and i+1 were interchanged, else 0
//   E    in      |MV|
//   V    out     LDA x |MV| eigenvectors of T, unscaled
void inverse_iterate(int N, int LDA, int MV, double tau, double* WK1, int* WK2, const double* E,
                     double* V);

// Turn the vectors of T in V into eigenvectors of the given matrix (reflectors in A), scale
// each to largest component 1, and for MV > 0 orthogonalise within runs of coinciding
// eigenvalues and normalise to unit length.
//   A    in      LDA x N   reflectors (N >= 3; none for N = 2)
//   WK1  in/out  LDA x 6   e(1..N-2) in column kE replaced by the scales H(j)
//   E    in      |MV|
//   V    in/out  LDA x |MV|
// wide = false keeps to two lanes; true takes four where the processor has them. Both give the
// same bits, but for the payload of a NaN in V; the tests run each.
void back_transform(const double* A, int N, int LDA, int MV, double tau, double* WK1,
                    const double* E, double* V, bool wide = true);

// Order 2 in closed form, in place of tridiagonalise and bisect.
//   A    in      LDA x 2   lower triangle read; never written
//   WK1  out     LDA x 6   WK1(1, kE) = A(2, 1), nothing else
//   E    out     |M|       the eigenvalues, as bisect orders them
// Returns the closeness tolerance closeness_tolerance(||A||inf, 0).
double order_two_values(const double* A, int LDA, int M, double* WK1, double* E);

// inverse_iterate and back_transform for N = 2, after order_two_values, with their results to
// the last bit (WK1(1..2, kD) := the diagonal of A first, as tridiagonalise would).
//   A    in      LDA x 2   not written
//   WK1  in/out  LDA x 6   as inverse_iterate leaves it
//   WK2  out     1
//   V    out     LDA x |MV|
void order_two_vectors(const double* A, int LDA, int MV, double tau, double* WK1, int* WK2, const double* E,
                       double* V);

// The pivot that stands in for an exactly zero one in the factor of T - lambda I.
constexpr double kTiny = 1.0e-30;

// The pseudo-random start values: s := s * 5^11 modulo 2^32 (two's complement), value
// s * 4.656613e-10. Each call of EIGRS starts from kSeed.
constexpr int kSeed = 584287;
inline int next_state(int s) {
    return static_cast<int>(static_cast<unsigned>(s) * 48828125u);
}
inline double state_value(int s) { return static_cast<double>(s) * 4.656613e-10; }

}  // namespace torvex_internal

#endif
