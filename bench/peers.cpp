/*
 * Runs the job torvex does but with a library eigen solver, for timing against torvex.
 * Job<EigenStep> runs one of two moment routines: a plain two-pass gather and centring, or
 * torvex's own read_flags and moments. It then hands the correlation matrix, stored with row
 * stride kLd, to the step's solve, and store writes the results to RES. Each step returns
 * eigenvalues largest first, with vector k in column k of evec at stride kLd. Steps are sized at
 * construction for the n passed to make_peer, so workspaces exist before any timed call.
 */
#include "peers.h"

#include "moments.h"
#include "storage.h"

#include <Eigen/Eigenvalues>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_matrix.h>
#include <lapacke.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace torvex_bench {

namespace {

constexpr int kLd = 10;  // row capacity of every matrix below, as in torvex

// Working storage of one peer job, fixed size like torvex's.
struct Work {
    // 100 columns match the observation bound checked in two_pass_moments, and kLd rows match its
    // limit of 10 selected variables.
    double X[kLd * 100];  // (p, j) at p + kLd * j: centred values
    double mean[kLd];
    double cov[kLd * kLd];
    double cor[kLd * kLd];
    double eval[kLd];       // largest first
    double evec[kLd * kLd]; // column k for eval[k]
    // Used only by torvex_moments, which needs torvex's full working storage.
    torvex_internal::Storage tw;
};

// Flags, gather and the two-pass moments; false when the call is rejected.
bool two_pass_moments(const std::int32_t* ICTL, const float* DAT, float* RES, Work& w, int* n_out) {
    const int NVAR = ICTL[TORVEX_ICTL_NVAR], NOBS = ICTL[TORVEX_ICTL_NOBS];
    // Bounds the flag loops below to at most 20 variable and 100 observation positions.
    if (NVAR > 20 || NOBS > 100) return false;
    int n = 0, m = 0;
    for (int v = 0; v < NVAR; ++v) n += ICTL[TORVEX_ICTL_VARFLAG + v] == 1;
    for (int o = 0; o < NOBS; ++o) m += ICTL[TORVEX_ICTL_OBSFLAG + o] == 1;
    // Fewer than two selected variables is rejected, and more than 10 would overrun X's rows. m is
    // not checked: m = 0 makes each mean 0/0, a NaN.
    if (n < 2 || n > 10) return false;
    int p = 0;
    for (int v = 0; v < NVAR; ++v) {
        if (ICTL[TORVEX_ICTL_VARFLAG + v] != 1) continue;
        int j = 0;
        for (int o = 0; o < NOBS; ++o)
            if (ICTL[TORVEX_ICTL_OBSFLAG + o] == 1) w.X[p + kLd * j++] = DAT[o + static_cast<std::ptrdiff_t>(NOBS) * v];
        ++p;
    }
    for (p = 0; p < n; ++p) {
        double s = 0.0;
        for (int j = 0; j < m; ++j) s += w.X[p + kLd * j];
        // The mean is subtracted in place, so the cross products below use deviations. The divisor
        // is m, not m - 1.
        w.mean[p] = s / m;
        for (int j = 0; j < m; ++j) w.X[p + kLd * j] -= w.mean[p];
        RES[TORVEX_RES_MEAN + p] = static_cast<float>(w.mean[p]);
    }
    for (int q = 0; q < n; ++q)
        for (p = q; p < n; ++p) {
            double s = 0.0;
            for (int j = 0; j < m; ++j) s += w.X[p + kLd * j] * w.X[q + kLd * j];
            w.cov[p + kLd * q] = w.cov[q + kLd * p] = s / m;
        }
    for (p = 0; p < n; ++p) RES[TORVEX_RES_VAR + p] = static_cast<float>(w.cov[p + kLd * p]);
    for (int q = 0; q < n; ++q)
        for (p = 0; p < n; ++p)
            w.cor[p + kLd * q] = p == q ? 1.0 : w.cov[p + kLd * q] / std::sqrt(w.cov[p + kLd * p] * w.cov[q + kLd * q]);
    *n_out = n;
    return true;
}

// Applies the same rejections as torvex's entry point, plus n < 2. The means and variances reach
// RES through moments itself.
bool torvex_moments(const std::int32_t* ICTL, const float* DAT, float* RES, Work& w, int* n_out) {
    using namespace torvex_internal;
    const int NVAR = ICTL[TORVEX_ICTL_NVAR], NOBS = ICTL[TORVEX_ICTL_NOBS];
    if (NVAR > kMaxVar || NOBS > kMaxObs) return false;
    int n, m;
    read_flags(ICTL, NVAR, NOBS, w.tw, &n, &m);
    if (n > kMaxN) return false;
    moments(DAT, NVAR, NOBS, n, m, w.tw, RES);
    // This check comes after moments, so RES already holds means and variances when the block is
    // rejected here.
    if (n < 2) return false;
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) w.cor[p + kLd * q] = w.tw.COR[p + kLd * q];
    *n_out = n;
    return true;
}

// Largest component positive, proportions, loadings: the last step of the job.
void store(const Work& w, int n, float* RES) {
    double total = 0.0;
    for (int k = 0; k < n; ++k) total += w.eval[k];
    for (int k = 0; k < n; ++k) {
        RES[TORVEX_RES_EIGVAL + k] = static_cast<float>(w.eval[k]);
        RES[TORVEX_RES_PROP + k] = static_cast<float>(w.eval[k] / total);
        const double* z = w.evec + kLd * k;
        int imax = 0;
        for (int i = 1; i < n; ++i)
            if (std::fabs(z[i]) > std::fabs(z[imax])) imax = i;
        const double sign = z[imax] < 0.0 ? -1.0 : 1.0;
        const double root = std::sqrt(w.eval[k]);
        for (int p = 0; p < n; ++p) {
            // RES holds n-wide rows: row p, column k is at p * n + k. For example, n = 3, p = 1, k
            // = 2 gives offset 5.
            RES[TORVEX_RES_VEC + p * n + k] = static_cast<float>(sign * z[p]);
            // Loadings scale the signed vector by the square root of its eigenvalue, so a negative
            // eigenvalue gives NaN loadings.
            RES[TORVEX_RES_LOAD + p * n + k] = static_cast<float>(root * sign * z[p]);
        }
    }
}

// EigenStep must be constructible from n and provide solve(cor, n, eval, evec).
template <class EigenStep>
class Job final : public PeerJob {
public:
    Job(Moments mo, int n) : mo_(mo), step_(n) {}
    void run(std::int32_t* ICTL, float* RES, const float* DAT) override {
        int n = 0;
        const bool ok = mo_ == Moments::kTwoPass ? two_pass_moments(ICTL, DAT, RES, w_, &n)
                                                 : torvex_moments(ICTL, DAT, RES, w_, &n);
        if (!ok) {
            // A status of 2 marks rejection. Index 2 is written as a literal, as peers.h
            // documents.
            ICTL[2] = 2;
            return;
        }
        step_.solve(w_.cor, n, w_.eval, w_.evec);
        store(w_, n, RES);
        ICTL[2] = 0;
    }

private:
    Moments mo_;
    Work w_;
    EigenStep step_;
};

using Mat10 = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::ColMajor, kLd, kLd>;

// Eigen3: the solver object of fixed capacity, so nothing is allocated per call.
struct Eigen3Step {
    Eigen::SelfAdjointEigenSolver<Mat10> es;
    Mat10 a;
    // The matrix type has a fixed 10 x 10 capacity, and constructing with n sizes the solver up
    // front, so compute needs no heap.
    explicit Eigen3Step(int n) : es(n), a(n, n) {}
    void solve(const double* cor, int n, double* eval, double* evec) {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) a(i, j) = cor[i + kLd * j];
        es.compute(a, Eigen::ComputeEigenvectors);
        const auto& w = es.eigenvalues();
        const auto& z = es.eigenvectors();
        for (int k = 0; k < n; ++k) {  // ascending there
            // Reading index n - 1 - k reverses the ascending order to largest first.
            eval[k] = w(n - 1 - k);
            for (int i = 0; i < n; ++i) evec[i + kLd * k] = z(i, n - 1 - k);
        }
    }
};

// GSL: workspace, matrices and vector allocated once.
struct GslStep {
    gsl_eigen_symmv_workspace* ws;
    gsl_matrix *a, *z;
    gsl_vector* w;
    explicit GslStep(int n)
        : ws(gsl_eigen_symmv_alloc(n)), a(gsl_matrix_alloc(n, n)), z(gsl_matrix_alloc(n, n)),
          w(gsl_vector_alloc(n)) {}
    ~GslStep() {
        gsl_vector_free(w);
        gsl_matrix_free(z);
        gsl_matrix_free(a);
        gsl_eigen_symmv_free(ws);
    }
    GslStep(const GslStep&) = delete;
    GslStep& operator=(const GslStep&) = delete;
    void solve(const double* cor, int n, double* eval, double* evec) {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) gsl_matrix_set(a, i, j, cor[i + kLd * j]);
        gsl_eigen_symmv(a, w, z, ws);
        // Sorting descending puts the pairs in the order store expects, so no reversal is needed.
        gsl_eigen_symmv_sort(w, z, GSL_EIGEN_SORT_VAL_DESC);
        for (int k = 0; k < n; ++k) {
            eval[k] = gsl_vector_get(w, k);
            for (int i = 0; i < n; ++i) evec[i + kLd * k] = gsl_matrix_get(z, i, k);
        }
    }
};

// LAPACK dsyev: workspace queried and allocated once.
struct DsyevStep {
    double a[kLd * kLd], w[kLd];
    std::vector<double> work;
    explicit DsyevStep(int n) {
        double query = 0.0;
        // An lwork of -1 only asks for the optimal workspace size, which is returned in query.
        LAPACKE_dsyev_work(LAPACK_COL_MAJOR, 'V', 'L', n, a, kLd, w, &query, -1);
        work.resize(static_cast<std::size_t>(query));
    }
    void solve(const double* cor, int n, double* eval, double* evec) {
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) a[i + kLd * j] = cor[i + kLd * j];
        LAPACKE_dsyev_work(LAPACK_COL_MAJOR, 'V', 'L', n, a, kLd, w, work.data(),
                           static_cast<lapack_int>(work.size()));
        for (int k = 0; k < n; ++k) {
            eval[k] = w[n - 1 - k];
            for (int i = 0; i < n; ++i) evec[i + kLd * k] = a[i + kLd * (n - 1 - k)];
        }
    }
};

// LAPACK dsyevr (all eigenpairs): workspaces queried and allocated once.
struct DsyevrStep {
    double a[kLd * kLd], w[kLd], z[kLd * kLd];
    // dsyevr uses two support indices per eigenvector.
    lapack_int isuppz[2 * kLd];
    std::vector<double> work;
    std::vector<lapack_int> iwork;
    explicit DsyevrStep(int n) {
        double query = 0.0;
        lapack_int iquery = 0, found = 0;
        // Both workspace lengths are -1, so this call only reports the sizes of work and iwork.
        LAPACKE_dsyevr_work(LAPACK_COL_MAJOR, 'V', 'A', 'L', n, a, kLd, 0.0, 0.0, 0, 0, 0.0, &found, w,
                            z, kLd, isuppz, &query, -1, &iquery, -1);
        work.resize(static_cast<std::size_t>(query));
        iwork.resize(static_cast<std::size_t>(iquery));
    }
    void solve(const double* cor, int n, double* eval, double* evec) {
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) a[i + kLd * j] = cor[i + kLd * j];
        lapack_int found = 0;
        LAPACKE_dsyevr_work(LAPACK_COL_MAJOR, 'V', 'A', 'L', n, a, kLd, 0.0, 0.0, 0, 0, 0.0, &found, w,
                            z, kLd, isuppz, work.data(), static_cast<lapack_int>(work.size()),
                            iwork.data(), static_cast<lapack_int>(iwork.size()));
        for (int k = 0; k < n; ++k) {
            eval[k] = w[n - 1 - k];
            for (int i = 0; i < n; ++i) evec[i + kLd * k] = z[i + kLd * (n - 1 - k)];
        }
    }
};

}  // namespace

const char* solver_name(Solver s) {
    switch (s) {
        case Solver::kEigen3: return "eigen3";
        case Solver::kGsl: return "gsl_symmv";
        case Solver::kDsyev: return "dsyev";
        case Solver::kDsyevr: return "dsyevr";
    }
    // This is reached only for a value outside the enumeration.
    return "?";
}

std::unique_ptr<PeerJob> make_peer(Solver s, Moments mo, int n) {
    switch (s) {
        case Solver::kEigen3: return std::make_unique<Job<Eigen3Step>>(mo, n);
        case Solver::kGsl: return std::make_unique<Job<GslStep>>(mo, n);
        case Solver::kDsyev: return std::make_unique<Job<DsyevStep>>(mo, n);
        case Solver::kDsyevr: return std::make_unique<Job<DsyevrStep>>(mo, n);
    }
    // An unknown solver yields no job, so callers dereferencing the result need a valid Solver.
    return nullptr;
}

}  // namespace torvex_bench
