// The straightforward forms of the solver phases, every sum in increasing index order and one
// Sturm count after another. The library's own routines must give the same bits; the equivalence
// test, the benchmark and the eigrs fuzz target run both side by side. They need the solver's
// headers alone (target torvex_reference); the moments' form is in reference_moments.h.
#ifndef TORVEX_TESTS_REFERENCE_H
#define TORVEX_TESTS_REFERENCE_H

namespace torvex_reference {

// As torvex_internal::tridiagonalise.
void tridiagonalise(double* A, int N, int LDA, double* WK1);

// As torvex_internal::bisect. When trials is not null, every trial point x at which a
// Sturm count is taken is appended to trials[*ntrials], ++*ntrials (room for every count
// is the caller's business).
double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E, double* trials = nullptr,
              int* ntrials = nullptr);

// The Sturm count nu(x) of the tridiagonal matrix with diagonal d(1..n) and squared
// subdiagonal e2(1..n-1).
int sturm_count(int n, const double* d, const double* e2, double x);

// As torvex_internal::inverse_iterate: every vector factored and solved one after another.
void inverse_iterate(int N, int LDA, int MV, double tau, double* WK1, int* WK2, const double* E, double* V);

// As torvex_internal::back_transform.
void back_transform(const double* A, int N, int LDA, int MV, double tau, double* WK1, const double* E,
                    double* V);

}  // namespace torvex_reference

#endif
