/*
 * torvex.h - principal component analysis of a flagged data block.
 *
 * One routine, torvex(ICTL, RES, DAT). The host flags the variables and
 * observations it wants analysed; torvex returns their means and variances
 * and the eigenvalues, proportions, loadings and eigenvectors of their
 * correlation matrix.
 *
 *   ICTL  in/out  32-bit integers, reserve TORVEX_ICTL_SIZE (130)
 *                   [0]          NVAR, number of variables in DAT    (read)
 *                   [1]          NOBS, observations per variable     (read)
 *                   [2]          status, TORVEX_OK or TORVEX_REJECTED (written on every call)
 *                   [3..9]       never read or written
 *                   [9 + v]      flag of variable v, v = 1..NVAR     (read)
 *                   [29 + o]     flag of observation o, o = 1..NOBS  (read; always from position 30)
 *                 A flag selects when it equals 1 exactly; any other value leaves out.
 *   RES   out     single precision, reserve TORVEX_RES_SIZE (240); never read.
 *                 n selected variables (p), components k = 1..n, largest eigenvalue first:
 *                   [0 + p-1]               mean of selected variable p
 *                   [10 + p-1]              variance of p (divisor m)
 *                   [20 + k-1]              eigenvalue k of the correlation matrix
 *                   [30 + k-1]              proportion: eigenvalue k / sum of eigenvalues
 *                   [40 + (p-1)*n + k-1]    loading: sqrt(eigenvalue k) * coefficient (p, k)
 *                   [140 + (p-1)*n + k-1]   coefficient of p in unit eigenvector k
 *                 Positions outside this table for the given n keep the host's values.
 *                 Means and variances are written when 1 <= n <= 10; the rest only on status 0.
 *                 Each eigenvector has its coefficient of largest magnitude positive.
 *   DAT   in      single precision, reserve TORVEX_DAT_SIZE (2000); never written.
 *                 Value of variable v at observation o at position (o-1) + NOBS*(v-1).
 *                 Only selected values are read; the others may hold anything.
 *
 * Status (ICTL[2]):
 *   TORVEX_OK        the analysis is complete.
 *   TORVEX_REJECTED  fewer than 2 variables selected: means and variances of a single
 *                    selected variable are written, and one 80-character record
 *                    " (SUBR. EIGRS) INVALID ARGUMENT." + MV, M, N, LDA in 12 columns each
 *                    goes to standard output. Also returned, with nothing written to RES and
 *                    no record, when NVAR > 20, NOBS > 100 or more than 10 variables are selected.
 *
 * Degenerate data (no observation selected, one observation, a constant variable)
 * is not detected: NaN or infinities reach RES with status TORVEX_OK.
 *
 * torvex allocates nothing, keeps no state between calls and may be called from
 * any number of threads at once (each call uses its own working storage).
 *
 * Example:
 *   int32_t ictl[TORVEX_ICTL_SIZE] = {0};
 *   float   res[TORVEX_RES_SIZE], dat[TORVEX_DAT_SIZE];
 *   ictl[TORVEX_ICTL_NVAR] = 2;  ictl[TORVEX_ICTL_NOBS] = 4;
 *   ictl[TORVEX_ICTL_VARFLAG + 0] = ictl[TORVEX_ICTL_VARFLAG + 1] = 1;
 *   for (int o = 0; o < 4; ++o) ictl[TORVEX_ICTL_OBSFLAG + o] = 1;
 *   ... fill dat[o + 4*v] ...
 *   torvex(ictl, res, dat);
 *   if (ictl[TORVEX_ICTL_STATUS] == TORVEX_OK) printf("%g\n", res[TORVEX_RES_EIGVAL]);
 */
#ifndef TORVEX_H
#define TORVEX_H

#include <stdint.h>

/* Calling convention: standard call on 32-bit Windows, the default elsewhere. */
#if defined(_WIN32) && !defined(_WIN64)
#  define TORVEX_CALL __stdcall
#else
#  define TORVEX_CALL
#endif

/* Linkage: the shared object exports torvex alone; the DLL exports through its .def file. */
#if defined(TORVEX_BUILDING) && !defined(_WIN32) && defined(__GNUC__)
#  define TORVEX_API __attribute__((visibility("default")))
#else
#  define TORVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum {
    TORVEX_ICTL_SIZE = 130,   /* integers a host reserves for ICTL */
    TORVEX_RES_SIZE  = 240,   /* values a host reserves for RES */
    TORVEX_DAT_SIZE  = 2000,  /* values a host reserves for DAT */

    TORVEX_MAX_VAR = 20,      /* largest NVAR */
    TORVEX_MAX_OBS = 100,     /* largest NOBS */
    TORVEX_MAX_SEL = 10,      /* most selected variables in one analysis */

    TORVEX_ICTL_NVAR    = 0,  /* number of variables */
    TORVEX_ICTL_NOBS    = 1,  /* number of observations */
    TORVEX_ICTL_STATUS  = 2,  /* status written by every call */
    TORVEX_ICTL_VARFLAG = 10, /* flag of variable v at VARFLAG + v - 1 */
    TORVEX_ICTL_OBSFLAG = 30, /* flag of observation o at OBSFLAG + o - 1 */

    TORVEX_RES_MEAN = 0,      /* means, ten apart from the next group */
    TORVEX_RES_VAR  = 10,     /* variances */
    TORVEX_RES_EIGVAL = 20,   /* eigenvalues, largest first */
    TORVEX_RES_PROP = 30,     /* proportions of the total */
    TORVEX_RES_LOAD = 40,     /* loadings, n per selected variable */
    TORVEX_RES_VEC  = 140,    /* eigenvector coefficients, n per selected variable */

    TORVEX_OK       = 0,      /* analysis complete */
    TORVEX_REJECTED = 2       /* fewer than 2 (or more than 10) variables, or block limits exceeded */
};

/* Run one analysis. ICTL, RES and DAT are the addresses of the host's blocks. */
TORVEX_API void TORVEX_CALL torvex(int32_t* ICTL, float* RES, const float* DAT);

#ifdef __cplusplus
}
#endif

#endif /* TORVEX_H */
