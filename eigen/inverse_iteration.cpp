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

// factor_and_solve for L eigenvalues at a time, one in each lane of a packet (packets.h), by the
// lane rule of lanes.h. The pivot choices differ from lane to lane and from call to call; done
// without branches, the solutions also run side by side. Every step is taken for all packets
// before the next: each packet is a chain of dependent divisions, and the chains of the others
// keep the divider busy while one waits. Packet c solves vectors cL + 1 .. cL + L, lanes past the
// last vector repeating it (never stored); their start values are b(i, k) = start[(i - 1) W + k - 1],
// rows across, W = kStartWidth. The factor of the last vector goes to keep, as factor_and_solve
// leaves it. For order kN with as many vectors (0: n and mv as given) the loops have fixed counts.
constexpr int kStartWidth = kPairedOrder;
static_assert(kPairedOrder % 2 == 0, "the rows of the start values are whole pairs");

template <int L, int kN>
TORVEX_KERNEL void solve_packets(int n_, int mv_, const Vec<double>& d, const Vec<double>& e, const double* lambda_,
                                 const double* start, const Mat<double>& v, const Factor& keep) {
    const int n = kN > 0 ? kN : n_, mv = kN > 0 ? kN : mv_;
    const int packets = (mv + L - 1) / L;
    constexpr int kRows = kN > 0 ? kN : kPairedOrder, P = (kRows + L - 1) / L;
    Packet<L> piv[kRows + 1][P], q[kRows + 1][P], r[kRows + 1][P], mul[kRows + 1][P];
    Mask<L> kept[kRows + 1][P];
    const Packet<L> zero{}, tiny = zero + kTiny;
    for (int c = 0; c < packets; ++c) {
        Packet<L> lambda;
        load<L>(lambda, lambda_ + L * c);
        for (int i = 1; i <= n; ++i) {
            q[i][c] = zero + e(i);
            piv[i][c] = d(i) - lambda;
        }
    }
    for (int i = 1; i <= n - 1; ++i) {
        const Packet<L> g = zero + e(i);
        Packet<L> size_g, size_p;
        magnitude<L>(size_g, g);
        for (int c = 0; c < packets; ++c) {
            Packet<L> p = piv[i][c];
            magnitude<L>(size_p, p);
            const Mask<L> k = size_p >= size_g;
            p = (k & (p == zero)) ? tiny : p;
            const Packet<L> m = (k ? g : p) / (k ? p : g);
            mul[i][c] = m;
            kept[i][c] = k;
            const Packet<L> D = piv[i + 1][c], Q1 = q[i][c], Q2 = q[i + 1][c];
            piv[i][c] = k ? p : g;
            piv[i + 1][c] = (k ? D : Q1) - m * (k ? Q1 : D);
            q[i][c] = k ? Q1 : D;
            r[i][c] = k ? zero : Q2;
            q[i + 1][c] = k ? Q2 : zero - m * Q2;
        }
    }
    Packet<L> x[kRows + 1][P];
    for (int c = 0; c < packets; ++c) {
        piv[n][c] = piv[n][c] == zero ? tiny : piv[n][c];
        for (int i = 1; i <= n; ++i) load<L>(x[i][c], start + kStartWidth * (i - 1) + L * c);
        x[n][c] = x[n][c] / piv[n][c];
        x[n - 1][c] = (x[n - 1][c] - q[n - 1][c] * x[n][c]) / piv[n - 1][c];
    }
    for (int i = n - 2; i >= 1; --i)
        for (int c = 0; c < packets; ++c)
            x[i][c] = ((x[i][c] - q[i][c] * x[i + 1][c]) - r[i][c] * x[i + 2][c]) / piv[i][c];
    for (int c = 0; c < packets; ++c)
        for (int l = 0; l < L && L * c + l < mv; ++l)
            for (int i = 1; i <= n; ++i) v(i, L * c + l + 1) = x[i][c][l];
    const int c = packets - 1, l = (mv - 1) % L;
    for (int i = 1; i <= n; ++i) {
        keep.piv(i) = piv[i][c][l];
        keep.q(i) = q[i][c][l];
    }
    for (int i = 1; i <= n - 1; ++i) {
        keep.r(i) = r[i][c][l];
        keep.mul(i) = mul[i][c][l];
        keep.swapped(i) = kept[i][c][l] != 0 ? 0 : 1;
    }
}

// solve_packets for the order at hand: fixed when there is a vector for every eigenvalue
template <int L>
TORVEX_KERNEL void solve_of_order(int n, int mv, const Vec<double>& d, const Vec<double>& e, const double* lambda,
                                  const double* start, const Mat<double>& v, const Factor& keep) {
    static_assert(kFixedOrderMax == 10, "one case per order");
    switch (mv == n ? n : 0) {
        case 3: solve_packets<L, 3>(n, mv, d, e, lambda, start, v, keep); break;
        case 4: solve_packets<L, 4>(n, mv, d, e, lambda, start, v, keep); break;
        case 5: solve_packets<L, 5>(n, mv, d, e, lambda, start, v, keep); break;
        case 6: solve_packets<L, 6>(n, mv, d, e, lambda, start, v, keep); break;
        case 7: solve_packets<L, 7>(n, mv, d, e, lambda, start, v, keep); break;
        case 8: solve_packets<L, 8>(n, mv, d, e, lambda, start, v, keep); break;
        case 9: solve_packets<L, 9>(n, mv, d, e, lambda, start, v, keep); break;
        case 10: solve_packets<L, 10>(n, mv, d, e, lambda, start, v, keep); break;
        default: solve_packets<L, 0>(n, mv, d, e, lambda, start, v, keep); break;
    }
}

// Two lanes only: four were no faster (10 x 100: 308 against 314 ns; the chains of divisions, not
// their number, set the time), and where two NaN operands meet they pass on other ones than the
// vectors one at a time do, in V and in the factor left in WK1.
void solve_two(int n, int mv, const Vec<double>& d, const Vec<double>& e, const double* lambda, const double* start,
               const Mat<double>& v, const Factor& keep) {
    solve_of_order<2>(n, mv, d, e, lambda, start, v, keep);
}

#endif

// The start vectors: all ones, or pseudo-random where the eigenvalue is within tau of the one
// before, the generator running on from one such vector to the next; b(i, k) goes to put(i, k, b).
template <class Put>
void start_vectors(int n, int mv, double tau, const Vec<const double>& E, Put put) {
    int s = kSeed;
    for (int k = 1; k <= mv; ++k) {
        if (k >= 2 && std::fabs(E(k) - E(k - 1)) < tau) {
            for (int i = 1; i <= n; ++i) {
                s = next_state(s);
                put(i, k, state_value(s));
            }
        } else {
            for (int i = 1; i <= n; ++i) put(i, k, 1.0);
        }
    }
}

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

    // Each vector solves with its own factor. The last one leaves its factor in WK1; the others
    // keep theirs to themselves.
#if defined(__SSE2__)
    if (n <= kPairedOrder && mv >= 1) {
        // the start vectors rows across, and the eigenvalues, each padded with the last vector's
        double start[kPairedOrder * kStartWidth], lambda[kStartWidth];
        start_vectors(n, mv, tau, E, [&](int i, int k, double b) { start[kStartWidth * (i - 1) + k - 1] = b; });
        for (int k = 1; k <= (mv + 1) / 2 * 2; ++k) {
            const int from = k <= mv ? k : mv;
            lambda[k - 1] = E(from);
            if (k > mv)
                for (int i = 1; i <= n; ++i) start[kStartWidth * (i - 1) + k - 1] = start[kStartWidth * (i - 1) + mv - 1];
        }
        solve_two(n, mv, d, e, lambda, start, v, Factor{piv, q, r, mul, swapped});
        return;
    }
#endif
    start_vectors(n, mv, tau, E, [&](int i, int k, double b) { v(i, k) = b; });
    for (int k = 1; k <= mv; ++k) factor_and_solve(n, d, e, piv, q, r, mul, swapped, E(k), v.col(k));
}

}  // namespace torvex_internal
