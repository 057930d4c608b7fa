/*
 * Checks the argument counts, and on failure records them and sets *IER to 2. Order two is solved
 * directly; otherwise the eigenvalues come from tridiagonalising then bisecting, and the vectors
 * from inverse iteration then back-transformation, both using bisect's closeness tolerance.
 */
#include "eigrs.h"

#include "phases.h"

#include <cstdint>

namespace torvex_internal {

void EIGRS(double* A, int N, int LDA, int M, int MV, double* EPS, double* WK1, int* WK2, double* E, double* V,
           int* IER) {
    // |M| and |MV| in 64 bits: the most negative int has no 32-bit absolute value
    const std::int64_t mabs = M < 0 ? -static_cast<std::int64_t>(M) : M;
    const std::int64_t mvabs = MV < 0 ? -static_cast<std::int64_t>(MV) : MV;
    if (mabs == 0 || LDA < N || N < mabs || mabs < mvabs || N < 2) {
        eigrs_error_record(MV, M, N, LDA);
        *IER = 2;
        return;
    }
    // A negative EPS is replaced by 1.0e-16, and the caller sees the new value.
    if (*EPS < 0.0) *EPS = 1.0e-16;

    if (N == 2) {
        const double tau = order_two_values(A, LDA, M, WK1, E);
        if (MV != 0) order_two_vectors(A, LDA, MV, tau, WK1, WK2, E, V);
        return;
    }
    tridiagonalise(A, N, LDA, WK1);
    const double tau = bisect(N, LDA, M, *EPS, WK1, E);
    // MV of zero asks for eigenvalues only.
    if (MV == 0) return;
    inverse_iterate(N, LDA, MV, tau, WK1, WK2, E, V);
    back_transform(A, N, LDA, MV, tau, WK1, E, V);
}

}  // namespace torvex_internal
