#include "colmajor.h"
#include "lanes.h"
#include "packets.h"
#include "phases.h"

#include <cmath>

namespace torvex_internal {

namespace {

// Unit length; modified Gram-Schmidt within runs of coinciding eigenvalues.
void normalise(int n, int mv, double tau, const Vec<const double>& E, const Mat<double>& v) {
    int L = 1;  // first column of the current run
    for (int p = 1;; ++p) {
        const Vec<double> x = v.col(p);
        double sigma = 0.0;
        for (int i = 1; i <= n; ++i) sigma += x(i) * x(i);
        const double f = sigma != 0.0 ? std::sqrt(1.0 / sigma) : 0.0;
        for (int i = 1; i <= n; ++i) x(i) = f * x(i);
        if (p == mv) return;

        const int qc = p + 1;
        if (std::fabs(E(qc) - E(p)) < tau) {
            const Vec<double> y = v.col(qc);
            for (int rc = L; rc <= p; ++rc) {
                const Vec<double> z = v.col(rc);
                double delta = 0.0;
                for (int i = 1; i <= n; ++i) delta += z(i) * y(i);
                for (int i = 1; i <= n; ++i) y(i) = y(i) - delta * z(i);
            }
        } else {
            L = qc;
        }
    }
}

#if defined(__SSE2__)
// The whole back-transformation with L vectors side by side in the lanes of a packet (packets.h),
// rows across: x[i][c] holds row i of vectors cL + 1 .. cL + L, lanes past the last vector
// repeating it (never stored), by the lane rule of lanes.h. A NaN may come out with another
// payload than one vector at a time gives it: where both operands of an operation are NaN, which
// one passes on depends on the order the compiler gave them. Only RES is seen by a host, and it
// holds every NaN as one pattern.
//
// For order kN with as many vectors (0: N and |MV| as given), the loops have fixed counts and the
// vectors stay in registers.
template <int L, int kN>
TORVEX_KERNEL void transform_packets(const Mat<const double>& a, int n_, int MV, double tau, const Vec<double>& h,
                                     const Vec<const double>& E, const Mat<double>& v) {
    const int n = kN > 0 ? kN : n_;
    const int mv = kN > 0 ? kN : (MV < 0 ? -MV : MV);
    const int packets = (mv + L - 1) / L;
    constexpr int kRows = kN > 0 ? kN : kPairedOrder, P = (kRows + L - 1) / L;
    Packet<L> x[kRows + 1][P];
    for (int c = 0; c < packets; ++c)
        for (int l = 0; l < L; ++l) {
            const int k = L * c + l + 1 <= mv ? L * c + l + 1 : mv;
            for (int i = 1; i <= n; ++i) x[i][c][l] = v(i, k);
        }

    for (int j = n - 2; j >= 1; --j) {
        if (h(j) == 0.0) continue;
        Packet<L> s[P];
        for (int c = 0; c < packets; ++c) s[c] = Packet<L>{};
        for (int i = j + 1; i <= n; ++i) {
            const double aij = a(i, j);
            for (int c = 0; c < packets; ++c) s[c] = s[c] + aij * x[i][c];
        }
        const double hj = h(j);
        for (int c = 0; c < packets; ++c) s[c] = s[c] / hj;  // f
        for (int i = j + 1; i <= n; ++i) {
            const double aij = a(i, j);
            for (int c = 0; c < packets; ++c) x[i][c] = x[i][c] - s[c] * aij;
        }
    }

    // largest component (the first of equal magnitude) 1
    const Packet<L> zero{}, one = zero + 1.0;
    for (int c = 0; c < packets; ++c) {
        Packet<L> big, top = x[1][c];
        magnitude<L>(big, x[1][c]);
        for (int i = 2; i <= n; ++i) {
            Packet<L> size;
            magnitude<L>(size, x[i][c]);
            const Mask<L> larger = size > big;
            big = larger ? size : big;
            top = larger ? x[i][c] : top;
        }
        const Packet<L> rho = one / top;
        for (int i = 1; i <= n; ++i) x[i][c] = x[i][c] * rho;
    }

    // unit length, here where no two eigenvalues coincide: sqrt(1 / sigma), 0 where sigma = 0
    bool coincide = false;
    for (int p = 1; p < mv; ++p) coincide = coincide || std::fabs(E(p + 1) - E(p)) < tau;
    const bool unit = MV > 0 && !coincide;
    if (unit) {
        for (int c = 0; c < packets; ++c) {
            Packet<L> sigma = zero, f;
            for (int i = 1; i <= n; ++i) sigma = sigma + x[i][c] * x[i][c];
            root<L>(f, one / sigma);
            f = sigma != zero ? f : zero;
            for (int i = 1; i <= n; ++i) x[i][c] = f * x[i][c];
        }
    }

    for (int c = 0; c < packets; ++c)
        for (int l = 0; l < L && L * c + l < mv; ++l)
            for (int i = 1; i <= n; ++i) v(i, L * c + l + 1) = x[i][c][l];
    if (MV > 0 && !unit) normalise(n, mv, tau, E, v);
}

// transform_packets for the order at hand: fixed when there is a vector for every eigenvalue
template <int L>
TORVEX_KERNEL void transform_of_order(const Mat<const double>& a, int n, int MV, double tau, const Vec<double>& h,
                                      const Vec<const double>& E, const Mat<double>& v) {
    static_assert(kFixedOrderMax == 10, "one case per order");
    switch ((MV < 0 ? -MV : MV) == n ? n : 0) {
        case 3: transform_packets<L, 3>(a, n, MV, tau, h, E, v); break;
        case 4: transform_packets<L, 4>(a, n, MV, tau, h, E, v); break;
        case 5: transform_packets<L, 5>(a, n, MV, tau, h, E, v); break;
        case 6: transform_packets<L, 6>(a, n, MV, tau, h, E, v); break;
        case 7: transform_packets<L, 7>(a, n, MV, tau, h, E, v); break;
        case 8: transform_packets<L, 8>(a, n, MV, tau, h, E, v); break;
        case 9: transform_packets<L, 9>(a, n, MV, tau, h, E, v); break;
        case 10: transform_packets<L, 10>(a, n, MV, tau, h, E, v); break;
        default: transform_packets<L, 0>(a, n, MV, tau, h, E, v); break;
    }
}

// The entries of each width. Kept out of back_transform: the code the compiler makes there for
// the scales H(j), and with it which of two NaN operands H(j) passes on, stays as it was.
__attribute__((noinline)) void transform_two(const Mat<const double>& a, int n, int MV, double tau,
                                             const Vec<double>& h, const Vec<const double>& E, const Mat<double>& v) {
    transform_of_order<2>(a, n, MV, tau, h, E, v);
}

__attribute__((noinline)) TORVEX_FOUR_LANES void transform_four(const Mat<const double>& a, int n, int MV, double tau,
                                                                const Vec<double>& h, const Vec<const double>& E,
                                                                const Mat<double>& v) {
    transform_of_order<4>(a, n, MV, tau, h, E, v);
}
#endif

}  // namespace

TORVEX_ALIGN_STACK void back_transform(const double* A, int N, int LDA, int MV, double tau, double* WK1,
                                       const double* E_, double* V_, [[maybe_unused]] bool wide) {
    const int n = N;
    const int mv = MV < 0 ? -MV : MV;
    const Mat<const double> a{A, LDA, n};
    const Vec<double> h = Mat<double>{WK1, LDA, 6}.col(kE);
    const Vec<const double> E{E_, mv};
    const Mat<double> v{V_, LDA, mv};

    // Q = P_1 ... P_(N-2); H_j recovered from e(j) and the first element of u_j
    for (int j = 1; j <= n - 2; ++j) h(j) = 0.0 - h(j) * a(j + 1, j);
#if defined(__SSE2__)
    constexpr int kFourLanesFrom = 4;  // four lanes from this many vectors on, where the processor has them
    if (mv >= 2 && n <= kPairedOrder) {
        if (wide && mv >= kFourLanesFrom && TORVEX_HAVE_FOUR_LANES()) transform_four(a, n, MV, tau, h, E, v);
        else transform_two(a, n, MV, tau, h, E, v);
        return;
    }
#endif
    // Each vector meets the reflectors in the same order, last first; the vectors do not depend
    // on one another, so one reflector is applied to all of them before the next.
    for (int j = n - 2; j >= 1; --j) {
        if (h(j) == 0.0) continue;
        for (int k = 1; k <= mv; ++k) {
            const Vec<double> x = v.col(k);
            double s = 0.0;
            for (int i = j + 1; i <= n; ++i) s += a(i, j) * x(i);
            const double f = s / h(j);
            for (int i = j + 1; i <= n; ++i) x(i) = x(i) - f * a(i, j);
        }
    }

    // largest component (the first of equal magnitude) becomes 1; found by selection, as which
    // component wins is a coin toss for the branch predictor
    for (int k = 1; k <= mv; ++k) {
        const Vec<double> x = v.col(k);
        int imax = 1;
        double big = std::fabs(x(1));
        for (int i = 2; i <= n; ++i) {
            const double size = std::fabs(x(i));
            const bool larger = size > big;
            big = larger ? size : big;
            imax = larger ? i : imax;
        }
        const double rho = 1.0 / x(imax);
        for (int i = 1; i <= n; ++i) x(i) = x(i) * rho;
    }
    if (MV < 0) return;
    normalise(n, mv, tau, E, v);
}

}  // namespace torvex_internal
