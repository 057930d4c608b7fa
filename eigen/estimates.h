// Approximate eigenvalues of the tridiagonal T, to steer the bisection: they decide which trial
// points are counted together, never a count or a result.
#ifndef TORVEX_EIGEN_ESTIMATES_H
#define TORVEX_EIGEN_ESTIMATES_H

#include "colmajor.h"
#include "steered_search.h"

namespace torvex_internal {

// All n eigenvalues of T (diagonal d, squared subdiagonal e2, infinity norm in the play's range
// kPlayNormMin < norm < kPlayNormMax), approximately, in descending order into u(0..n-1).
// Eigenvalues at least about 1e-3 norm from their neighbours come out to a few units in the last
// place; others may be off by much more. False, u unspecified, for n outside 2..kMaxEstimated,
// and always without SSE2. wide = false keeps to two lanes; true takes four where the processor
// has them (the estimates may differ in rounding, never the results they steer to); the tests run
// each.
bool estimate_eigenvalues(int n, const Vec<double>& d, const Vec<double>& e2, double norm, double* u,
                          bool wide = true);

}  // namespace torvex_internal

#endif
