// Calls from many threads at once give the bits of the same calls made alone.
#include "data/analysis_cases.h"
#include "data/test_util.h"

#include <array>
#include <thread>
#include <vector>

using namespace torvex_test;

namespace {

using Result = std::array<std::uint32_t, TORVEX_RES_SIZE + 1>;

// Packs the bit pattern of every RES word, with the status as the last element, so that one array
// comparison checks both and NaNs compare by bits.
Result result_of(HostCall& h) {
    Result r;
    for (int i = 0; i < TORVEX_RES_SIZE; ++i) r[i] = bits(h.RES[i]);
    r[TORVEX_RES_SIZE] = static_cast<std::uint32_t>(h.status());
    return r;
}

TEST(Concurrency, EightThreadsBitIdenticalToSingleCalls) {
    // different inputs of every size, each with its result computed alone first
    std::vector<AnalysisCase> inputs = analysis_cases();  // error records included
    // Adds 9 orders times 4 observation counts (3, 27, 51, 75), that is 36 random cases.
    for (int n = 2; n <= 10; ++n)
        for (int t = 0; t < 4; ++t) {
            const int m = 3 + 24 * t;
            inputs.push_back({"random", n, m, ones(n), ones(m), pseudo_random_data(n * m, 31u * n + t)});
        }
    // Each baseline comes from a lone call on this thread before any worker starts.
    std::vector<Result> alone;
    for (const AnalysisCase& c : inputs) {
        HostCall h(c);
        StdoutCapture cap;
        cap.start();
        h.run();
        cap.stop();
        alone.push_back(result_of(h));
    }

    constexpr int kThreads = 8, kRounds = 2000;
    // Each thread writes only its own slot, and the slots are read only after the joins.
    std::vector<int> mismatches(kThreads, 0);
    // One capture spans the whole pool, since the error-record cases write to standard output.
    StdoutCapture cap;
    cap.start();
    std::vector<std::thread> pool;
    for (int t = 0; t < kThreads; ++t) {
        pool.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Step 7 with offset 13 per thread sends the threads through the inputs in
                // different orders, so different cases run at the same time.
                const std::size_t i = (static_cast<std::size_t>(r) * 7 + t * 13) % inputs.size();
                HostCall h(inputs[i]);
                h.run();
                if (result_of(h) != alone[i]) ++mismatches[t];
            }
        });
    }
    for (auto& th : pool) th.join();
    cap.stop();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
