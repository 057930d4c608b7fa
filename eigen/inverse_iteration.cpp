#include "colmajor.h"
#include "lanes.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

namespace {

// P (T - lambda I) = L U with partial pivoting (a tie keeps the rows in place) into the columns
// of WK1, then U x = b for the start vector b in x.
void factor_and_solve(int n, const Vec<double>& d, const Vec<double>& e, const Vec<double>& piv,
                      const Vec<double>& q, const Vec<double>& r, const Vec<double>& mul,
                      const Vec<int>& swapped, double lambda, const Vec<double>& x) {
    for (int i = 1; i <= n; ++i) {
        q(i) = e(i);
        piv(i) = d(i) - lambda;
    }
    for (int i = 1; i <= n - 1; ++i) {
        double p = piv(i);
        const double g = e(i);
        if (std::fabs(p) >= std::fabs(g)) {
            if (p == 0.0) {
                piv(i) = kTiny;
                p = kTiny;
            }
            const double m = g / p;
            mul(i) = m;
            piv(i + 1) = piv(i + 1) - m * q(i);
            r(i) = 0.0;
            swapped(i) = 0;
        } else {
            const double m = p / g;
            mul(i) = m;
            swapped(i) = 1;
            const double D = piv(i + 1), Q1 = q(i), Q2 = q(i + 1);
            piv(i) = g;
            q(i) = D;
            r(i) = Q2;
            piv(i + 1) = Q1 - m * D;
            q(i + 1) = 0.0 - m * Q2;
        }
    }
    if (piv(n) == 0.0) piv(n) = kTiny;

    x(n) = x(n) / piv(n);
    x(n - 1) = (x(n - 1) - q(n - 1) * x(n)) / piv(n - 1);
    for (int i = n - 2; i >= 1; --i) x(i) = ((x(i) - q(i) * x(i + 1)) - r(i) * x(i + 2)) / piv(i);
}

#if defined(__SSE2__)
// Where factor_and_solve leaves the factor of the last vector.
struct Factor {
    Vec<double> piv, q, r, mul;
    Vec<int> swapped;
};

// factor_and_solve for pairs of eigenvalues, one in each lane of a pair, by the lane rule of
// lanes.h. The pivot choices differ from lane to lane and from call to call; done without
// branches, the solutions also run side by side. Every step is taken for all pairs
// before the next: each pair is a chain of dependent divisions, and the chains of the other
// pairs keep the divider busy while one waits. Pair c solves lambda(c) for the vectors xa(c) and
// xb(c); the factor of the second lane of the last pair goes to *keep, as factor_and_solve
// leaves it.
struct Pair {
    double lambda_a, lambda_b;
    double *xa, *xb;  // 1-based, n rows
};

void solve_pairs(int n, const Vec<double>& d, const Vec<double>& e, int pairs, const Pair* pair, const Factor& keep) {
    constexpr int P = kPairedOrder / 2;
    if (pairs < 1 || pairs > P) return;
    __m128d piv[kPairedOrder + 1][P], q[kPairedOrder + 1][P], r[kPairedOrder + 1][P], mul[kPairedOrder + 1][P], kept[kPairedOrder + 1][P];
    const __m128d zero = _mm_setzero_pd(), tiny = _mm_set1_pd(kTiny);
    for (int c = 0; c < pairs; ++c) {
        const __m128d lambda = _mm_set_pd(pair[c].lambda_b, pair[c].lambda_a);
        for (int i = 1; i <= n; ++i) {
            q[i][c] = _mm_set1_pd(e(i));
            piv[i][c] = _mm_sub_pd(_mm_set1_pd(d(i)), lambda);
        }
    }
    for (int i = 1; i <= n - 1; ++i) {
        const __m128d g = _mm_set1_pd(e(i));
        for (int c = 0; c < pairs; ++c) {
            __m128d p = piv[i][c];
            const __m128d k = _mm_cmpge_pd(magnitude(p), magnitude(g));
            p = choose(_mm_and_pd(k, _mm_cmpeq_pd(p, zero)), tiny, p);
            const __m128d m = _mm_div_pd(choose(k, g, p), choose(k, p, g));
            mul[i][c] = m;
            kept[i][c] = k;
            const __m128d D = piv[i + 1][c], Q1 = q[i][c], Q2 = q[i + 1][c];
            piv[i][c] = choose(k, p, g);
            piv[i + 1][c] = _mm_sub_pd(choose(k, D, Q1), _mm_mul_pd(m, choose(k, Q1, D)));
            q[i][c] = choose(k, Q1, D);
            r[i][c] = choose(k, zero, Q2);
            q[i + 1][c] = choose(k, Q2, _mm_sub_pd(zero, _mm_mul_pd(m, Q2)));
        }
    }
    __m128d x[kPairedOrder + 1][P];
    for (int c = 0; c < pairs; ++c) {
        piv[n][c] = choose(_mm_cmpeq_pd(piv[n][c], zero), tiny, piv[n][c]);
        for (int i = 1; i <= n; ++i) x[i][c] = _mm_set_pd(pair[c].xb[i - 1], pair[c].xa[i - 1]);
        x[n][c] = _mm_div_pd(x[n][c], piv[n][c]);
        x[n - 1][c] = _mm_div_pd(_mm_sub_pd(x[n - 1][c], _mm_mul_pd(q[n - 1][c], x[n][c])), piv[n - 1][c]);
    }
    for (int i = n - 2; i >= 1; --i)
        for (int c = 0; c < pairs; ++c)
            x[i][c] = _mm_div_pd(_mm_sub_pd(_mm_sub_pd(x[i][c], _mm_mul_pd(q[i][c], x[i + 1][c])),
                                            _mm_mul_pd(r[i][c], x[i + 2][c])),
                                 piv[i][c]);
    for (int c = 0; c < pairs; ++c)
        for (int i = 1; i <= n; ++i) {
            _mm_storel_pd(pair[c].xa + (i - 1), x[i][c]);
            _mm_storeh_pd(pair[c].xb + (i - 1), x[i][c]);
        }
    const int c = pairs - 1;
    for (int i = 1; i <= n; ++i) {
        _mm_storeh_pd(&keep.piv(i), piv[i][c]);
        _mm_storeh_pd(&keep.q(i), q[i][c]);
    }
    for (int i = 1; i <= n - 1; ++i) {
        _mm_storeh_pd(&keep.r(i), r[i][c]);
        _mm_storeh_pd(&keep.mul(i), mul[i][c]);
        keep.swapped(i) = (_mm_movemask_pd(kept[i][c]) & 2) != 0 ? 0 : 1;
    }
}
#endif

}  // namespace

TORVEX_ALIGN_STACK void inverse_iterate(int N, int LDA, int MV, double tau, double* WK1, int* WK2,
                                        const double* E_, double* V_) {
    const int n = N;
    const int mv = MV < 0 ? -MV : MV;
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> e = wk1.col(kE), d = wk1.col(kD);
    const Vec<double> piv = wk1.col(kE2), q = wk1.col(kQ), r = wk1.col(kR), mul = wk1.col(kMul);
    const Vec<int> swapped{WK2, n - 1};
    const Vec<const double> E{E_, mv};
    const Mat<double> v{V_, LDA, mv};

    e(n) = 0.0;

    // Start vectors: all ones, or pseudo-random where the eigenvalue is within tau of the one
    // before, the generator running on from one such vector to the next.
    int s = kSeed;
    for (int k = 1; k <= mv; ++k) {
        const Vec<double> x = v.col(k);
        if (k >= 2 && std::fabs(E(k) - E(k - 1)) < tau) {
            for (int i = 1; i <= n; ++i) {
                s = next_state(s);
                x(i) = state_value(s);
            }
        } else {
            for (int i = 1; i <= n; ++i) x(i) = 1.0;
        }
    }

    // Each vector solves with its own factor. The last one leaves its factor in WK1; the others
    // keep theirs to themselves.
    int k = 1;
#if defined(__SSE2__)
    if (n <= kPairedOrder) {
        // the vectors two by two; a last single one beside a spare copy that leaves the same factor
        Pair pair[kPairedOrder / 2];
        double spare[kPairedOrder];
        int pairs = 0;
        for (; k <= mv; k += 2) {
            const bool alone = k == mv;
            if (alone)
                for (int i = 0; i < n; ++i) spare[i] = 1.0;
            pair[pairs++] = Pair{E(k), E(alone ? k : k + 1), &v(1, k), alone ? spare : &v(1, k + 1)};
        }
        solve_pairs(n, d, e, pairs, pair, Factor{piv, q, r, mul, swapped});
    }
#endif
    for (; k <= mv; ++k) factor_and_solve(n, d, e, piv, q, r, mul, swapped, E(k), v.col(k));
}

}  // namespace torvex_internal
