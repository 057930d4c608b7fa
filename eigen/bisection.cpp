#include "colmajor.h"
#include "phases.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvex_internal {

namespace {

// nu(x): the number of non-negative terms of q(1) = d(1) - x,
// q(j+1) = (d(j+1) - x) - e(j)^2 / q(j). A zero term counts and skips the next term,
// which then starts afresh; NaN terms do not count.
int sturm_count(int n, const Vec<double>& d, const Vec<double>& e2, double x) {
    int count = 0;
    int j = 1;
    double q = d(1) - x;
    for (;;) {
        if (q >= 0.0) ++count;
        if (q == 0.0) {
            j += 2;
            if (j > n) break;
            q = d(j) - x;
        } else {
            j += 1;
            if (j > n) break;
            q = (d(j) - x) - e2(j - 1) / q;
        }
    }
    return count;
}

// One stretch of the search along the tree, one count after another exactly as the plain
// search takes them: kappa(k) is the count at node k in the form of the search (eigenvalues
// at or above px(k) for M > 0, below it for M < 0). Moves F, G and x, makes the fills, and
// returns true when the search for E(i) has ended.
template <int Levels, typename Kappa>
bool walk(int i, int mabs, double tol, Kappa kappa, const Vec<double>& E, double& F, double& G, double& x) {
    int k = 0;
    for (int level = 1;; ++level) {
        const int kap = kappa(k);
        if (kap < i) {
            F = x;
            k = 2 * k + 1;
        } else {
            G = x;
            const int last = std::min(kap, mabs);
            for (int j = i; j <= last; ++j) E(j) = x;
            k = 2 * k + 2;
        }
        x = (G + F) * 0.5;
        if (!(std::fabs(G - F) > tol)) return true;
        if (level == Levels) return false;
        if (x == G || x == F) return true;
    }
}

#if defined(__SSE2__)

// The search goes three halvings at a time. Every trial point it may reach in them, the seven
// nodes of a tree, is counted at once: each count is a chain of dependent divisions, and
// independent chains keep the divider busy where one would leave it waiting. Seven counts
// take four pairs of lanes, about as much as the divider does while one chain runs. The
// stretch ends at one of eight leaves, nodes 7..14.
//
// A stretch whose counts make no fill beyond E(i) (a fill of E(i) itself is overwritten by
// its result) and whose leaf has a width above tol and a
// midpoint strictly between its ends needs no walk: each node on its path holds the leaf and
// so is no narrower, and a midpoint strictly inside the leaf lies strictly inside each of
// them, so none of the walk's stops can have come first. Its leaf follows from the seven
// bits "the count moved the inner end" alone.
struct Path {
    unsigned char leaf;    // node reached after three moves
    unsigned char passed;  // bits of the three nodes counted on the way
};

constexpr std::array<Path, 128> make_paths() {
    std::array<Path, 128> paths{};
    for (int bits = 0; bits < 128; ++bits) {
        int k = 0, passed = 0;
        for (int level = 0; level < 3; ++level) {
            passed |= 1 << k;
            k = 2 * k + 1 + (bits >> k & 1);
        }
        paths[bits] = Path{static_cast<unsigned char>(k), static_cast<unsigned char>(passed)};
    }
    return paths;
}

constexpr std::array<Path, 128> kPaths = make_paths();

// The children of the nodes (f, g, px) in a pair of lanes, in node order: the first child of
// each moves the outer end to its midpoint, the second the inner end.
struct Level {
    __m128d f, g, px;
};

inline void children(const Level& p, Level& lo, Level& hi) {
    const __m128d half = _mm_set1_pd(0.5);
    lo.f = _mm_unpacklo_pd(p.px, p.f);
    lo.g = _mm_unpacklo_pd(p.g, p.px);
    hi.f = _mm_unpackhi_pd(p.px, p.f);
    hi.g = _mm_unpackhi_pd(p.g, p.px);
    lo.px = _mm_mul_pd(_mm_add_pd(lo.f, lo.g), half);
    hi.px = _mm_mul_pd(_mm_add_pd(hi.f, hi.g), half);
}

void search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E, double F) {
    const int mabs = M < 0 ? -M : M;
    const __m128d zero = _mm_setzero_pd();
    alignas(16) double leaf_f[8], leaf_g[8], leaf_px[8];
    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol) {
            while (!(x == G || x == F)) {  // else no double lies strictly inside any more
                // The tree: node 0 in both lanes, nodes 1-2, 3-4, 5-6, and the leaves 7..14.
                Level t0{_mm_set1_pd(F), _mm_set1_pd(G), _mm_set1_pd(x)}, t1, t2[2], t3[4], spare;
                children(t0, t1, spare);
                children(t1, t2[0], t2[1]);
                children(t2[0], t3[0], t3[1]);
                children(t2[1], t3[2], t3[3]);
                for (int p = 0; p < 4; ++p) {
                    _mm_store_pd(leaf_f + 2 * p, t3[p].f);
                    _mm_store_pd(leaf_g + 2 * p, t3[p].g);
                    _mm_store_pd(leaf_px + 2 * p, t3[p].px);
                }
                const __m128d xv[4] = {t0.px, t1.px, t2[0].px, t2[1].px};

                // nu at the four pairs, in the operations of sturm_count lane by lane; a lane
                // that meets a zero term is counted again by sturm_count below.
                __m128d q[4], z[4];
                __m128i c[4];  // minus the counts, in 64-bit lanes
                __m128d dj = _mm_set1_pd(d(1));
                for (int p = 0; p < 4; ++p) {
                    q[p] = _mm_sub_pd(dj, xv[p]);
                    c[p] = _mm_castpd_si128(_mm_cmple_pd(zero, q[p]));
                    z[p] = _mm_cmpeq_pd(q[p], zero);
                }
                for (int j = 2; j <= n; ++j) {
                    dj = _mm_set1_pd(d(j));
                    const __m128d ej = _mm_set1_pd(e2(j - 1));
                    for (int p = 0; p < 4; ++p) q[p] = _mm_sub_pd(_mm_sub_pd(dj, xv[p]), _mm_div_pd(ej, q[p]));
                    for (int p = 0; p < 4; ++p) {
                        c[p] = _mm_add_epi64(c[p], _mm_castpd_si128(_mm_cmple_pd(zero, q[p])));
                        z[p] = _mm_or_pd(z[p], _mm_cmpeq_pd(q[p], zero));
                    }
                }
                // kappa in the lanes: -c for M > 0, n + c for M < 0; then the bits of
                // kappa >= i (the inner end moves) and kappa >= i + 1 (a fill beyond E(i)).
                const __m128i nv = _mm_set1_epi64x(M > 0 ? 0 : n);
                const __m128i one_less = _mm_set1_epi64x(i - 1), at = _mm_set1_epi64x(i);
                int moves = 0, beyond = 0, zeros = 0;
                __m128i kap[4];
                for (int p = 0; p < 4; ++p) {
                    kap[p] = M > 0 ? _mm_sub_epi64(nv, c[p]) : _mm_add_epi64(nv, c[p]);
                    const int shift = p == 0 ? 0 : 2 * p - 1;
                    const int keep = p == 0 ? 1 : 3;
                    moves |= (_mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(one_less, kap[p]))) & keep) << shift;
                    beyond |= (_mm_movemask_pd(_mm_castsi128_pd(_mm_sub_epi64(at, kap[p]))) & keep) << shift;
                    zeros |= _mm_movemask_pd(z[p]) << 2 * p;
                }
                const Path path = kPaths[moves];
                const int leaf = path.leaf - 7;
                const double lf = leaf_f[leaf], lg = leaf_g[leaf], lx = leaf_px[leaf];
                const bool fills = i < mabs && (beyond & path.passed) != 0;
                if (!(zeros | fills) && std::fabs(lg - lf) > tol && lx != lf && lx != lg) {
                    F = lf;
                    G = lg;
                    x = lx;
                    continue;
                }

                // The stretch the walk has to take: node k in lane 0 or k + 1.
                alignas(16) long long kl[8];
                for (int p = 0; p < 4; ++p) _mm_store_si128(reinterpret_cast<__m128i*>(kl + 2 * p), kap[p]);
                alignas(16) double xl[8];
                for (int p = 0; p < 4; ++p) _mm_store_pd(xl + 2 * p, xv[p]);
                for (int l = 0; l < 8; ++l)
                    if (zeros >> l & 1) {
                        const int nu = sturm_count(n, d, e2, xl[l]);
                        kl[l] = M > 0 ? nu : n - nu;
                    }
                const auto kappa = [&](int k) { return static_cast<int>(kl[k == 0 ? 0 : k + 1]); };
                if (walk<3>(i, mabs, tol, kappa, E, F, G, x)) break;
            }
        }
        E(i) = x;
    }
}

#else

// Without SSE2 nothing runs side by side: the search takes one count at a time, a walk of
// one level.
void search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E, double F) {
    const int mabs = M < 0 ? -M : M;
    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol) {
            const auto kappa = [&](int) {
                const int nu = sturm_count(n, d, e2, x);
                return M > 0 ? nu : n - nu;
            };
            while (!(x == G || x == F))
                if (walk<1>(i, mabs, tol, kappa, E, F, G, x)) break;
        }
        E(i) = x;
    }
}

#endif

}  // namespace

TORVEX_ALIGN_STACK double bisect(int N, int LDA, int M, double EPS, double* WK1, double* E_) {
    const Mat<double> wk1{WK1, LDA, 6};
    const Vec<double> d = wk1.col(kD), e = wk1.col(kE), e2 = wk1.col(kE2);
    const int n = N;
    const int mabs = M < 0 ? -M : M;
    const Vec<double> E{E_, mabs};

    double norm = std::fabs(d(1)) + std::fabs(e(1));
    for (int i = 2; i <= n - 1; ++i)
        norm = std::max(norm, (std::fabs(e(i - 1)) + std::fabs(d(i))) + std::fabs(e(i)));
    norm = std::max(norm, std::fabs(e(n - 1)) + std::fabs(d(n)));
    const double tol = EPS * norm;
    const double tau = 1.0e-16 * norm;
    for (int i = 1; i <= n - 1; ++i) e2(i) = e(i) * e(i);

    const double F = M > 0 ? norm : -norm;  // outer end, shared by all searches
    for (int j = 1; j <= mabs; ++j) E(j) = -F;
    search(n, M, tol, d, e2, E, F);
    return tau;
}

}  // namespace torvex_internal
