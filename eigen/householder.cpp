#include "colmajor.h"
#include "packets.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

namespace {

// The reduction in place, for any order. Where both operands of an addition or multiplication are
// NaN, which of the two comes out depends on the order of operands the compiler chose for that
// instruction (it may commute them); so every matrix that holds or makes a NaN is reduced here,
// in the code the straightforward form compiles to, and gets its NaNs to the last bit.
TORVEX_ALONE void reduce_in_place(double* A, int N, int LDA, double* WK1) {
    const Mat<double> a{A, LDA, N};
    const Mat<double> wk1{WK1, LDA, 6};
    // e(k) in column kE; below row k it is the scratch of step k: p, then q in its place
    const Vec<double> e = wk1.col(kE), p = e, q = e;
    const int n = N;

    for (int k = 1; k <= n - 2; ++k) {
        double s = 0.0;
        for (int i = k + 1; i <= n; ++i) s += a(i, k) * a(i, k);
        if (s == 0.0) {  // nothing below the subdiagonal to annihilate: no reflector
            e(k) = 0.0;
            continue;
        }
        const double sigma = std::sqrt(s);
        const double f = a(k + 1, k);
        const double alpha = f < 0.0 ? -sigma : sigma;
        const double h = s + alpha * f;
        const double rho = 1.0 / h;
        e(k) = -alpha;
        a(k + 1, k) = f + alpha;
        const Vec<double> u{&a(1, k), LDA};  // u(i) = A(i, k), i = k+1..n

        // p := B u / H, B the trailing block read through its lower triangle
        for (int j = k + 1; j <= n; ++j) {
            double t = 0.0;
            for (int i = k + 1; i <= j; ++i) t += a(j, i) * u(i);
            for (int i = j + 1; i <= n; ++i) t += a(i, j) * u(i);
            p(j) = t * rho;
        }
        double up = 0.0;
        for (int i = k + 1; i <= n; ++i) up += u(i) * p(i);
        const double K = (rho * 0.5) * up;
        for (int i = k + 1; i <= n; ++i) q(i) = p(i) - K * u(i);

        for (int j = k + 1; j <= n; ++j)
            for (int i = j; i <= n; ++i) a(i, j) = (a(i, j) - u(i) * q(j)) - q(i) * u(j);
    }

    e(n - 1) = a(n, n - 1);
    const Vec<double> d = wk1.col(kD);
    for (int i = 1; i <= n; ++i) d(i) = a(i, i);
}

#if defined(__SSE2__)
// Every loop below runs a count fixed by the order; unrolled whole, the reduction becomes straight
// code (order 10: 330 ns, against 560 ns with the loops kept; order 4: 78 against 100 ns).
#define TORVEX_UNROLLED _Pragma("GCC unroll 16")
#if defined(__clang__)
// clang takes the hint too, and says so where it cannot follow it (its sanitizer builds)
#pragma clang diagnostic ignored "-Wpass-failed"
#endif

// reduce_in_place for order kN in packets of L rows (packets.h), by the lane rule of lanes.h. The
// trailing block is held whole, both triangles: b[j][i] = B(i + 1, j + 1), its upper element
// (i < j) computed by the expression of its lower twin (j, i), so the two stay equal to the bit.
// Then p = B u / H sums the columns of B, each row's lane adding in the order of the scalar form
// (i ascending), and the rank-two update runs down whole columns. Lanes of the rows above the
// trailing block and of the padding below row kN compute what they will, never read. Returns false, with A as it was, where a
// NaN came out (in A's lower triangle, which every value of the reduction flows into); WK1 is then
// left for reduce_in_place to write over.
template <int L, int kN>
__attribute__((noinline)) bool reduce_packed(const Mat<double>& a, const Vec<double>& e, const Vec<double>& d) {
    constexpr int kRows = (kN + L - 1) / L * L, G = kRows / L;
    // each packet put together in registers and stored whole: a load of a packet that straddles
    // several stores waits for them to be written
    alignas(8 * L) double b[kN][kRows];
    TORVEX_UNROLLED
    for (int j = 0; j < kN; ++j) {
        TORVEX_UNROLLED
        for (int g = 0; g < G; ++g) {
            Packet<L> x;
            for (int r = 0; r < L; ++r) {
                const int i = L * g + r;
                x[r] = i >= kN ? 0.0 : i >= j ? a(i + 1, j + 1) : a(j + 1, i + 1);
            }
            store<L>(&b[j][L * g], x);
        }
    }
    Packet<L> row{};
    for (int r = 0; r < L; ++r) row[r] = r;
    // column k of the trailing block, kept in registers from the update that made it: the chain
    // from one reflector to the next (its sum of squares, u, u.p) reads lanes of registers, not
    // values just stored and loaded again
    Packet<L> col[G];
    TORVEX_UNROLLED
    for (int g = 0; g < G; ++g) load<L>(col[g], &b[0][L * g]);

    TORVEX_UNROLLED
    for (int k = 0; k < kN - 2; ++k) {
        // s and u.p start from their first term, not from 0 + it (two cycles off the chain of each
        // reflector): 0 + x is x for every x but -0, and neither first term is -0, a square and
        // head * p(k + 1), head = f + alpha > 0 (alpha takes f's sign, or + for a zero f) and
        // p(k + 1) = t * rho with rho > 0 and t a sum from +0, which never comes out -0
        double s = col[(k + 1) / L][(k + 1) % L] * col[(k + 1) / L][(k + 1) % L];
        TORVEX_UNROLLED
        for (int i = k + 2; i < kN; ++i) s += col[i / L][i % L] * col[i / L][i % L];
        if (s == 0.0) {
            e(k + 1) = 0.0;
            TORVEX_UNROLLED
            for (int g = 0; g < G; ++g) load<L>(col[g], &b[k + 1][L * g]);
            continue;
        }
        const double sigma = std::sqrt(s);
        const double f = col[(k + 1) / L][(k + 1) % L];
        const double alpha = f < 0.0 ? -sigma : sigma;
        const double h = s + alpha * f;
        const double rho = 1.0 / h;
        e(k + 1) = -alpha;
        const double head = f + alpha;  // u(k + 1); below it u(i) = b[k][i]

        const int first = (k + 1) / L;  // the packet of row k + 1
        Packet<L> t[G], u[G], p[G], q[G];
        TORVEX_UNROLLED
        for (int g = first; g < G; ++g) {
            t[g] = Packet<L>{} + 0.0;
            u[g] = col[g];
        }
        u[first][(k + 1) % L] = head;  // put in its lane, not added to a zero packet on the chain
        b[k][k + 1] = head;
        TORVEX_UNROLLED
        for (int i = k + 1; i < kN; ++i) {
            const double ui = i == k + 1 ? head : u[i / L][i % L];
            TORVEX_UNROLLED
            for (int g = first; g < G; ++g) {
                Packet<L> bi;
                load<L>(bi, &b[i][L * g]);
                t[g] += bi * ui;
            }
        }
        TORVEX_UNROLLED
        for (int g = first; g < G; ++g) p[g] = t[g] * rho;
        double up = head * p[first][(k + 1) % L];
        TORVEX_UNROLLED
        for (int i = k + 2; i < kN; ++i) up += u[i / L][i % L] * p[i / L][i % L];
        const double K = (rho * 0.5) * up;
        TORVEX_UNROLLED
        for (int g = first; g < G; ++g) q[g] = p[g] - K * u[g];
        e(kN) = q[(kN - 1) / L][(kN - 1) % L];  // the scratch, as the scalar form leaves it

        TORVEX_UNROLLED
        for (int j = k + 1; j < kN; ++j) {
            const double uj = j == k + 1 ? head : u[j / L][j % L], qj = q[j / L][j % L];
            TORVEX_UNROLLED
            for (int g = first; g < G; ++g) {
                Packet<L> bj;
                load<L>(bj, &b[j][L * g]);
                const Packet<L> lower = (bj - u[g] * qj) - q[g] * uj;  // rows i >= j: A(i, j)
                const Packet<L> upper = (bj - uj * q[g]) - qj * u[g];  // rows i < j: A(j, i)
                if (L * g >= j) bj = lower;
                else if (L * g + L <= j) bj = upper;
                else bj = (Mask<L>)(row + L * g >= j) ? lower : upper;
                store<L>(&b[j][L * g], bj);
                if (j == k + 1) col[g] = bj;
            }
        }
    }

    bool nan = false;
    TORVEX_UNROLLED
    for (int j = 0; j < kN; ++j) {
        TORVEX_UNROLLED
        for (int i = j; i < kN; ++i) nan |= b[j][i] != b[j][i];
    }
    if (nan) return false;
    TORVEX_UNROLLED
    for (int j = 0; j < kN; ++j) {
        TORVEX_UNROLLED
        for (int i = j; i < kN; ++i) a(i + 1, j + 1) = b[j][i];
    }
    e(kN - 1) = b[kN - 2][kN - 1];
    TORVEX_UNROLLED
    for (int i = 0; i < kN; ++i) d(i + 1) = b[i][i];
    return true;
}

// Two lanes: four (AVX2) were slower at every order, 10 to 3 (order 10: 333 against 316 ns,
// order 4: 85 against 79 ns).
constexpr int kLanes = 2;
#endif

}  // namespace

TORVEX_ALIGN_STACK void tridiagonalise(double* A, int N, int LDA, double* WK1) {
#if defined(__SSE2__)
    const Mat<double> a{A, LDA, N};
    const Mat<double> wk1{WK1, LDA, 6};
    bool done = false;
    for_order(N, [&](auto order) {
        constexpr int K = decltype(order)::value;
        if constexpr (K > 0) done = reduce_packed<kLanes, K>(a, wk1.col(kE), wk1.col(kD));
    });
    if (done) return;
#endif
    reduce_in_place(A, N, LDA, WK1);
}

}  // namespace torvex_internal
