#include "tree_search.h"

#include "lanes.h"
#include "sturm.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace torvex_internal {

namespace {

// The walk of one stretch: kappa(k) is the count at node k in the form of the search
// (eigenvalues at or above px(k) for M > 0, below it for M < 0), taken one after another exactly
// as the plain search takes them. Moves F, G and x, makes the fills, and returns true when the
// search for E(i) has ended.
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

// A stretch is three halvings: the seven nodes of a tree, counted in four pairs of lanes, about
// as much as the divider does while one chain of divisions runs. It ends at one of eight leaves,
// nodes 7..14.
//
// A stretch whose counts make no fill beyond E(i) (a fill of E(i) itself is overwritten by its
// result) and whose leaf has a width above tol and a midpoint strictly between its ends needs no
// walk: each node on its path holds the leaf and so is no narrower, and a midpoint strictly inside
// the leaf lies strictly inside each of them, so none of the walk's stops can have come first.
// Its leaf follows from the seven bits "the count moved the inner end" alone.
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

// One stretch of search i from the bracket (F, G) and its midpoint x. Returns true when the
// search for E(i) has ended.
bool stretch(int i, int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
             double& F, double& G, double& x) {
    const int mabs = M < 0 ? -M : M;
    // The tree: node 0 in both lanes, nodes 1-2, 3-4, 5-6, and the leaves 7..14.
    Level t0{_mm_set1_pd(F), _mm_set1_pd(G), _mm_set1_pd(x)}, t1, t2[2], t3[4], spare;
    children(t0, t1, spare);
    children(t1, t2[0], t2[1]);
    children(t2[0], t3[0], t3[1]);
    children(t2[1], t3[2], t3[3]);
    alignas(16) double leaf_f[8], leaf_g[8], leaf_px[8], points[8];
    for (int p = 0; p < 4; ++p) {
        _mm_store_pd(leaf_f + 2 * p, t3[p].f);
        _mm_store_pd(leaf_g + 2 * p, t3[p].g);
        _mm_store_pd(leaf_px + 2 * p, t3[p].px);
    }
    _mm_store_pd(points, t0.px);  // node k in lane 0 or k + 1
    _mm_store_pd(points + 2, t1.px);
    _mm_store_pd(points + 4, t2[0].px);
    _mm_store_pd(points + 6, t2[1].px);

    // kappa in the lanes: nu for M > 0, n - nu for M < 0; then the bits of kappa >= i (the inner
    // end moves) and kappa >= i + 1 (a fill beyond E(i)), bit k for node k.
    __m128d nu[4];
    sturm_counts<4>(n, d, e2, points, nu);
    const __m128d nv = _mm_set1_pd(n), at = _mm_set1_pd(i), past = _mm_set1_pd(i + 1);
    alignas(16) double kappas[8];
    int moves = 0, beyond = 0;
    for (int p = 0; p < 4; ++p) {
        const __m128d kap = M > 0 ? nu[p] : _mm_sub_pd(nv, nu[p]);
        _mm_store_pd(kappas + 2 * p, kap);
        const int shift = p == 0 ? 0 : 2 * p - 1;
        const int keep = p == 0 ? 1 : 3;
        moves |= (_mm_movemask_pd(_mm_cmpge_pd(kap, at)) & keep) << shift;
        beyond |= (_mm_movemask_pd(_mm_cmpge_pd(kap, past)) & keep) << shift;
    }
    const Path path = kPaths[moves];
    const int leaf = path.leaf - 7;
    const double lf = leaf_f[leaf], lg = leaf_g[leaf], lx = leaf_px[leaf];
    const bool fills = i < mabs && (beyond & path.passed) != 0;
    if (!fills && std::fabs(lg - lf) > tol && lx != lf && lx != lg) {
        F = lf;
        G = lg;
        x = lx;
        return false;
    }
    const auto kappa = [&](int k) { return static_cast<int>(kappas[k == 0 ? 0 : k + 1]); };
    return walk<3>(i, mabs, tol, kappa, E, F, G, x);
}

#else

// Without SSE2 nothing runs side by side: a stretch is one count, a walk of one level.
bool stretch(int i, int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
             double& F, double& G, double& x) {
    const int mabs = M < 0 ? -M : M;
    const auto kappa = [&](int) {
        const int nu = sturm_count(n, d, e2, x);
        return M > 0 ? nu : n - nu;
    };
    return walk<1>(i, mabs, tol, kappa, E, F, G, x);
}

#endif

}  // namespace

void tree_search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                 double F) {
    const int mabs = M < 0 ? -M : M;
    for (int i = 1; i <= mabs; ++i) {
        double G = E(i);
        double x = (F + G) * 0.5;
        if (std::fabs(G - F) > tol)
            while (!(x == G || x == F))  // else no double lies strictly inside any more
                if (stretch(i, n, M, tol, d, e2, E, F, G, x)) break;
        E(i) = x;
    }
}

}  // namespace torvex_internal
