// The symmetric eigen solver behind torvex. Internal: never exported.
#ifndef TORVEX_EIGEN_EIGRS_H
#define TORVEX_EIGEN_EIGRS_H

namespace torvex_internal {

// Selected eigenvalues and, on request, eigenvectors of the real symmetric matrix in A.
//   A    in/out  LDA x N      lower triangle with diagonal read; the strict upper triangle is
//                             never read or written. N >= 3: overwritten by the reflectors and
//                             T (see phases.h). N = 2: not written.
//   N    in                   order, 2 <= N <= LDA
//   LDA  in                   row capacity of A, WK1 and V
//   M    in                   |M| eigenvalues wanted, 1 <= |M| <= N. M > 0: the largest, in
//                             descending order; M < 0: the smallest, in ascending order
//   MV   in                   eigenvectors wanted for E(1..|MV|), |MV| <= |M|. MV > 0: unit
//                             length, orthogonal within runs of coinciding eigenvalues;
//                             MV < 0: largest component 1; MV = 0: none
//   EPS  in/out               relative tolerance: bisection stops when its bracket is no wider
//                             than EPS * ||T||inf. A negative value is replaced by 1e-16 here.
//   WK1  work    LDA x 6      column map in phases.h
//   WK2  work    N - 1        interchange flags of the inverse iteration; untouched if MV = 0
//   E    out     |M|          the eigenvalues; E(|M|+1..) never written
//   V    out     LDA x |MV|   column k, rows 1..N: eigenvector of E(k); not written if MV = 0
//   IER  out                  written only on rejection, with 2; the caller presets it
// Rejected unless |M| != 0, LDA >= N, N >= |M|, |M| >= |MV| and N >= 2 (absolute values taken
// without overflow). A rejected call writes one 80-character record
// " (SUBR. EIGRS) INVALID ARGUMENT." + MV, M, N, LDA in 12 columns each to standard output,
// sets IER = 2 and touches nothing else, EPS included.
// A matrix with NaN or infinite elements gives results without meaning and no status; every
// call returns. Allocates nothing, keeps no state: identical arguments give identical bits.
void EIGRS(double* A, int N, int LDA, int M, int MV, double* EPS, double* WK1, int* WK2,
           double* E, double* V, int* IER);

// Writes the rejection record above; a failure to write changes nothing else (errno, signals
// and the stream state of stdout are left as they were).
void eigrs_error_record(int MV, int M, int N, int LDA);

}  // namespace torvex_internal

#endif
