// The solver call and the component results.
#ifndef TORVEX_ANALYSIS_COMPONENTS_H
#define TORVEX_ANALYSIS_COMPONENTS_H

#include "storage.h"

namespace torvex_internal {

// Hand a copy of COR(1..n, 1..n) to EIGRS for all n eigenvalues, largest first, and all n unit
// eigenvectors, with tolerance 1e-7. Returns the solver's status: 0, or 2 with the error
// record written when n < 2. Fills w.E and w.V.
int solve(Storage& w, int n);

// Write eigenvalues (20..), proportions (30..), loadings (40..) and eigenvectors (140..) of a
// successful solve to RES, the two matrices packed with stride n. Nothing else is written.
// wide = false keeps to two lanes (SSE2) where the processor has four (AVX2); both give the same words.
void store_components(const Storage& w, int n, float* RES, bool wide = true);

// solve, then store_components if it succeeds; returns the status. Order 2 goes from COR to RES
// in registers, with the same results and status, and leaves w.E, w.V and the solver's
// workspace as they were.
int solve_and_store(Storage& w, int n, float* RES);

}  // namespace torvex_internal

#endif
