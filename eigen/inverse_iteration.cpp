#include "colmajor.h"
#include "lanes.h"
#include "packets.h"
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

// The vectors for any order and any count of them. Where both operands of an addition or
// multiplication are NaN, which of the two comes out depends on the order of operands the compiler
// chose for that instruction; so every call whose results hold a NaN is served here, in the code
// the straightforward form compiles to, and gets its NaNs to the last bit.
TORVEX_ALONE void iterate_pairs(int N, int LDA, int MV, double tau, double* WK1, int* WK2, const double* E_,
                                double* V_) {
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

#if defined(__SSE2__)
// One vector for every eigenvalue of order kN: iterate_pairs' pairs of lanes by the lane rule of
// lanes.h, with the loops of fixed counts unrolled, so that the start vectors, the factors and the
// solutions stay in registers rather than make round trips through V and WK1, and every step of
// the chains of all pairs can be interleaved. Returns false, with V, WK1 and WK2 as they were,
// where a NaN came out: a NaN anywhere in the results reaches x(1) of its pair (each x(i) is
// computed from x(i+1), x(i+2), q(i), r(i) and p(i); each p(i+1) and q(i+1) from the multiplier
// m(i)), and those calls are left to iterate_pairs.
template <int kN>
TORVEX_KERNEL bool iterate_order(const Vec<double>& d, const Vec<double>& e, double tau, const Vec<const double>& E,
                                 const Mat<double>& v, const Vec<double>& piv_, const Vec<double>& q_,
                                 const Vec<double>& r_, const Vec<double>& mul_, const Vec<int>& swapped) {
    typedef Packet<2> P2;
    typedef Mask<2> M2;
    constexpr int P = (kN + 1) / 2;  // pairs; for odd kN the second lane of the last repeats its first
    const P2 zero{}, tiny = zero + kTiny, one = zero + 1.0;

    // start vectors: all ones, or the generator's values where an eigenvalue is close to the one before
    P2 x[kN + 1][P];
    bool close = false;
    for (int k = 2; k <= kN; ++k) close = close || std::fabs(E(k) - E(k - 1)) < tau;
    for (int i = 1; i <= kN; ++i)
        for (int c = 0; c < P; ++c) x[i][c] = one;
    if (close) {
        int s = kSeed;
        for (int k = 2; k <= kN; ++k)
            if (std::fabs(E(k) - E(k - 1)) < tau)
                for (int i = 1; i <= kN; ++i) {
                    s = next_state(s);
                    x[i][(k - 1) / 2][(k - 1) % 2] = state_value(s);
                }
    }

    P2 piv[kN + 1][P], q[kN + 1][P], r[kN][P], mul[kN][P];
    M2 kept[kN][P];
    for (int c = 0; c < P; ++c) {
        P2 lambda;
        lambda[0] = E(2 * c + 1);
        lambda[1] = E(2 * c + 2 <= kN ? 2 * c + 2 : 2 * c + 1);
        for (int i = 1; i <= kN; ++i) {
            q[i][c] = P2{e(i), e(i)};  // (never zero + e(i), which turns -0 into +0)
            piv[i][c] = P2{d(i), d(i)} - lambda;
        }
    }
    for (int i = 1; i <= kN - 1; ++i) {
        const P2 g{e(i), e(i)};
        P2 size_g;
        magnitude<2>(size_g, g);
        for (int c = 0; c < P; ++c) {
            P2 p = piv[i][c], size_p;
            magnitude<2>(size_p, p);
            const M2 k = size_p >= size_g;
            p = (k & (p == zero)) ? tiny : p;
            const P2 m = (k ? g : p) / (k ? p : g);
            mul[i][c] = m;
            kept[i][c] = k;
            const P2 D = piv[i + 1][c], Q1 = q[i][c], Q2 = q[i + 1][c];
            piv[i][c] = k ? p : g;
            piv[i + 1][c] = (k ? D : Q1) - m * (k ? Q1 : D);
            q[i][c] = k ? Q1 : D;
            r[i][c] = k ? zero : Q2;
            q[i + 1][c] = k ? Q2 : zero - m * Q2;
        }
    }
    for (int c = 0; c < P; ++c) {
        piv[kN][c] = piv[kN][c] == zero ? tiny : piv[kN][c];
        x[kN][c] = x[kN][c] / piv[kN][c];
        x[kN - 1][c] = (x[kN - 1][c] - q[kN - 1][c] * x[kN][c]) / piv[kN - 1][c];
    }
    for (int i = kN - 2; i >= 1; --i)
        for (int c = 0; c < P; ++c) x[i][c] = ((x[i][c] - q[i][c] * x[i + 1][c]) - r[i][c] * x[i + 2][c]) / piv[i][c];

    M2 nan = x[1][0] != x[1][0];
    for (int c = 1; c < P; ++c) nan |= x[1][c] != x[1][c];
    if (any<2>(nan)) return false;

    for (int c = 0; c < P; ++c)
        for (int l = 0; l < 2 && 2 * c + l < kN; ++l)
            for (int i = 1; i <= kN; ++i) v(i, 2 * c + l + 1) = x[i][c][l];
    // the factor of the last vector: the second lane of the last pair
    for (int i = 1; i <= kN; ++i) {
        piv_(i) = piv[i][P - 1][1];
        q_(i) = q[i][P - 1][1];
    }
    for (int i = 1; i <= kN - 1; ++i) {
        r_(i) = r[i][P - 1][1];
        mul_(i) = mul[i][P - 1][1];
        swapped(i) = kept[i][P - 1][1] != 0 ? 0 : 1;
    }
    return true;
}
#endif

}  // namespace

TORVEX_ALIGN_STACK void inverse_iterate(int N, int LDA, int MV, double tau, double* WK1, int* WK2,
                                        const double* E_, double* V_) {
    const Mat<double> wk1{WK1, LDA, 6};
    wk1(N, kE) = 0.0;
#if defined(__SSE2__)
    if (MV == N || MV == -N) {
        const Vec<double> e = wk1.col(kE), d = wk1.col(kD);
        const Vec<double> piv = wk1.col(kE2), q = wk1.col(kQ), r = wk1.col(kR), mul = wk1.col(kMul);
        const Vec<int> swapped{WK2, N - 1};
        const Vec<const double> E{E_, N};
        const Mat<double> v{V_, LDA, N};
        bool done = false;
        for_order(N, [&](auto order) {
            constexpr int K = decltype(order)::value;
            if constexpr (K > 0) done = iterate_order<K>(d, e, tau, E, v, piv, q, r, mul, swapped);
        });
        if (done) return;
    }
#endif
    iterate_pairs(N, LDA, MV, tau, WK1, WK2, E_, V_);
}

}  // namespace torvex_internal
