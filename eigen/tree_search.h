// The plain searches of bisect, taken by trees of trial points: the form every search falls back
// to, and the only one without SSE2.
#ifndef TORVEX_EIGEN_TREE_SEARCH_H
#define TORVEX_EIGEN_TREE_SEARCH_H

#include "colmajor.h"

namespace torvex_internal {

// The searches for E(1..|M|) of T (diagonal d, squared subdiagonal e2, order n) from the shared
// outer end F and the inner ends in E, to brackets no wider than tol, with exactly the trial
// points, counts, fills and results of the plain bisection: one count after another, the count
// at x deciding which end moves to x. A stretch (SSE2) counts the seven trial points the next
// three halvings may reach at once, and takes the path its counts give; where a count fills a
// later inner end, or the search may end inside the stretch, the stretch is walked instead: its
// counts taken one after another as the plain search takes them.
void tree_search(int n, int M, double tol, const Vec<double>& d, const Vec<double>& e2, const Vec<double>& E,
                 double F);

}  // namespace torvex_internal

#endif
