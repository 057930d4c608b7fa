// The job torvex does, with the eigen step done by a general-purpose library: gather the
// flagged data, means, variances, correlation matrix, all eigenpairs (largest first, largest
// component of each vector positive), proportions, loadings, all written to RES as torvex
// writes them. Every buffer, workspace included, is set up once before the timed calls.
#ifndef TORVEX_BENCH_PEERS_H
#define TORVEX_BENCH_PEERS_H

#include <cstdint>
#include <memory>

namespace torvex_bench {

// How a peer forms the moments: the usual two passes over the gathered data (centre, then
// cross products), or torvex's own routine, so that only the eigen step differs.
enum class Moments { kTwoPass, kTorvex };

enum class Solver { kEigen3, kGsl, kDsyev, kDsyevr };
constexpr Solver kSolvers[] = {Solver::kEigen3, Solver::kGsl, Solver::kDsyev, Solver::kDsyevr};
const char* solver_name(Solver s);

class PeerJob {
public:
    virtual ~PeerJob() = default;
    // One analysis of the flagged block, as torvex(ICTL, RES, DAT); status 0 or 2 in ICTL[2].
    virtual void run(std::int32_t* ICTL, float* RES, const float* DAT) = 0;
};

// A job for at most 10 selected variables, sized for n of them.
std::unique_ptr<PeerJob> make_peer(Solver s, Moments mo, int n);

}  // namespace torvex_bench

#endif
