// The cost of parallel analysis in torvex-pca: replicates at 10 x 100 on every core, and one
// replicate (random table and torvex call) against the torvex call alone on one thread.
//   parallel_bench [REPLICATES [THREADS]]     defaults 1000, every core
// Prints the best of 15 runs of each; nothing here is a test.
#include "parallel.h"
#include "torvex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace torvex_tool;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kN = 10, kM = 100, kRuns = 15;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::size_t replicates = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : std::thread::hardware_concurrency();
    std::vector<float> eigen;
    std::string error;

    double all = 1e9, one = 1e9, call = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        Clock::time_point t = Clock::now();
        if (!random_eigenvalues(kN, kM, replicates, 1, threads, &eigen, &error)) {
            std::fprintf(stderr, "parallel_bench: %s\n", error.c_str());
            return 1;
        }
        all = std::min(all, seconds_since(t));
        t = Clock::now();
        random_eigenvalues(kN, kM, replicates, 2, 1, &eigen, &error);
        one = std::min(one, seconds_since(t) / static_cast<double>(replicates));
    }

    // The torvex call alone, on tables made beforehand (as many as the replicates, so the data
    // are new to the caches and branch predictors as they are in a replicate).
    std::vector<float> tables(replicates * kN * kM);
    std::vector<double> z(kN * kM);
    for (std::size_t r = 0; r < replicates; ++r) {
        Stream s = replicate_stream(3, r);
        normals(s, z.data(), z.size());
        for (std::size_t i = 0; i < z.size(); ++i) tables[r * kN * kM + i] = static_cast<float>(z[i]);
    }
    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {0};
    float RES[TORVEX_RES_SIZE];
    volatile float sink = 0;
    for (int run = 0; run < kRuns; ++run) {
        const Clock::time_point t = Clock::now();
        for (std::size_t r = 0; r < replicates; ++r) {
            ICTL[TORVEX_ICTL_NVAR] = kN;
            ICTL[TORVEX_ICTL_NOBS] = kM;
            for (int v = 0; v < kN; ++v) ICTL[TORVEX_ICTL_VARFLAG + v] = 1;
            for (int o = 0; o < kM; ++o) ICTL[TORVEX_ICTL_OBSFLAG + o] = 1;
            torvex(ICTL, RES, &tables[r * kN * kM]);
            sink = sink + RES[TORVEX_RES_EIGVAL];
        }
        call = std::min(call, seconds_since(t) / static_cast<double>(replicates));
    }
    std::printf("%zu replicates of %d x %d on %u threads: %.1f ms\n", replicates, kN, kM, threads, all * 1e3);
    std::printf("one replicate on one thread: %.2f us; the torvex call alone: %.2f us; ratio %.2f\n", one * 1e6,
                call * 1e6, one / call);
    return 0;
}
