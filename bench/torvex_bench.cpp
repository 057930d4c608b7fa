// torvex against the same job done with general-purpose eigen solvers, on the same data in the
// same run, each call timed for throughput and for latency; each phase of the solver alone at
// 10 x 100 and 4 x 50, beside its straightforward form from the test suite at 10 x 100; and
// throughput of whole calls over threads. Ends with tables: ns per call and the ratio of torvex
// to the fastest peer per shape, first against the peers with torvex's own moments.
//
//   torvex_bench [--baseline=libtorvex.so] [--scaling] [benchmark flags]
//     --baseline  another build of the library, timed beside this one (before and after a change)
//     --scaling   also the throughput over threads in alternating windows (about 15 s)
//     e.g. --benchmark_repetitions=5 (the table takes medians)
#include "peers.h"
#include "data/matrix_kinds.h"
#include "reference/reference.h"
#include "reference/reference_moments.h"

#include "components.h"
#include "eigrs.h"
#include "estimates.h"
#include "moments.h"
#include "phases.h"
#include "storage.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace torvex_bench;

namespace {

using Entry = void (*)(std::int32_t*, float*, const float*);
Entry g_torvex = nullptr;    // the shared library's exported torvex
Entry g_baseline = nullptr;  // the same from --baseline, if given

struct Shape {
    int n, m;
    std::string name() const { return std::to_string(n) + "x" + std::to_string(m); }
};
const Shape kShapes[] = {{10, 100}, {6, 50}, {4, 50}, {2, 6}};

// One host block: NVAR = n variables, NOBS = m observations, every flag 1. The values mix three
// common factors with noise, so the correlation matrix has distinct, well separated eigenvalues.
struct Block {
    std::int32_t ICTL[TORVEX_ICTL_SIZE];
    float RES[TORVEX_RES_SIZE];
    float DAT[TORVEX_DAT_SIZE];
};

Block make_block(const Shape& s, std::uint64_t seed = 0x9e3779b97f4a7c15ULL) {
    Block b{};
    torvex_test::Random random(seed);
    const auto uniform = [&random] { return random.symmetric(); };
    b.ICTL[TORVEX_ICTL_NVAR] = s.n;
    b.ICTL[TORVEX_ICTL_NOBS] = s.m;
    for (int v = 0; v < s.n; ++v) b.ICTL[TORVEX_ICTL_VARFLAG + v] = 1;
    for (int o = 0; o < s.m; ++o) b.ICTL[TORVEX_ICTL_OBSFLAG + o] = 1;
    double load[3][10];
    for (auto& row : load)
        for (double& x : row) x = uniform();
    for (int o = 0; o < s.m; ++o) {
        const double f[3] = {uniform(), uniform(), uniform()};
        for (int v = 0; v < s.n; ++v)
            b.DAT[o + s.m * v] = static_cast<float>(10.0 + v + 3.0 * load[0][v] * f[0] + 2.0 * load[1][v] * f[1] +
                                                    load[2][v] * f[2] + 0.5 * uniform());
    }
    return b;
}

// Every benchmark cycles through kSets data sets of its shape, so that no branch predictor can
// learn the bisections by heart: a host rarely analyses the same block twice. With 64 sets the
// predictor did learn them, and the small shapes ran 30 to 50 % faster than on fresh data.
constexpr int kSets = 1024;
std::vector<Block> make_blocks(const Shape& s) {
    std::vector<Block> blocks;
    for (int k = 0; k < kSets; ++k) blocks.push_back(make_block(s, 0x9e3779b97f4a7c15ULL + 7919ULL * k));
    return blocks;
}

// ---- whole calls ---------------------------------------------------------------------------

// Two ways to time a call. Throughput: one call after another on independent blocks, so that the
// processor may start a call before the one before it has finished, as a host does that analyses
// a batch. Latency: each call waits for every result of the one before it, as a host does that
// uses each analysis before it starts the next: the next block is chosen through a fold of all
// words the call wrote to RES, ANDed with a zero the compiler cannot see through.
enum class Timing { kThroughput, kLatency };
const char* timing_name(Timing t) { return t == Timing::kThroughput ? "call" : "latency"; }

// The bits of every word of RES a call with n selected variables writes, ORed together.
std::uint32_t fold_results(const float* RES, int n) {
    std::uint32_t fold = 0;
    const auto take = [&](int from, int count) {
        for (int i = 0; i < count; ++i) {
            std::uint32_t u;
            std::memcpy(&u, RES + from + i, sizeof u);
            fold |= u;
        }
    };
    take(TORVEX_RES_MEAN, n);
    take(TORVEX_RES_VAR, n);
    take(TORVEX_RES_EIGVAL, n);
    take(TORVEX_RES_PROP, n);
    take(TORVEX_RES_LOAD, n * n);
    take(TORVEX_RES_VEC, n * n);
    return fold;
}

// The calls of one benchmark, on the blocks in turn; call(b) analyses block b.
template <class Call>
void time_calls(benchmark::State& state, Timing timing, int n, std::vector<Block>& blocks, Call call) {
    std::uint32_t zero = 0;
    benchmark::DoNotOptimize(zero);
    unsigned k = 0, wait = 0;
    for (auto _ : state) {
        Block& b = blocks[(k++ + wait) % kSets];
        call(b);
        if (timing == Timing::kLatency) wait = fold_results(b.RES, n) & zero;
        benchmark::DoNotOptimize(b.RES);
        benchmark::ClobberMemory();
    }
}

void bm_torvex(benchmark::State& state, Shape s, Entry entry, Timing timing) {
    std::vector<Block> blocks = make_blocks(s);
    time_calls(state, timing, s.n, blocks, [entry](Block& b) { entry(b.ICTL, b.RES, b.DAT); });
    for (const Block& b : blocks)
        if (b.ICTL[TORVEX_ICTL_STATUS] != TORVEX_OK) state.SkipWithError("torvex rejected a block");
}

void bm_peer(benchmark::State& state, Shape s, Solver solver, Moments mo, Timing timing) {
    std::vector<Block> blocks = make_blocks(s);
    auto job = make_peer(solver, mo, s.n);
    time_calls(state, timing, s.n, blocks, [&job](Block& b) { job->run(b.ICTL, b.RES, b.DAT); });
}

// Every thread its own blocks.
void bm_throughput(benchmark::State& state, Shape s) {
    std::vector<Block> blocks = make_blocks(s);
    unsigned k = 0;
    for (auto _ : state) {
        Block& b = blocks[k++ % kSets];
        g_torvex(b.ICTL, b.RES, b.DAT);
        benchmark::DoNotOptimize(b.RES);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// ---- phases at 10 x 100 and 4 x 50 ---------------------------------------------------------

using torvex_internal::Storage;
constexpr int kLd = torvex_internal::kLd;

// Every stage of one analysis of a block, kept for the phases to start from. The phases
// cycle through kPhaseSets of them: a short phase repeated on a few sets lets the branch
// predictor learn its branches, which a host's data never allow.
constexpr int kPhaseSets = 1024;
struct Stage {
    int n = 0, m = 0;
    double A0[kLd * kLd]{};                    // COR, as handed to the solver
    double A1[kLd * kLd]{}, WK1_1[kLd * 7]{};  // after tridiagonalise
    double E[kLd]{}, tau = 0.0;
    double WK1_2[kLd * 7]{}, V2[kLd * kLd]{};  // after inverse_iterate
    int WK2[kLd]{};
    Stage(Block b, const Shape& s) {
        using namespace torvex_internal;
        Storage w;
        read_flags(b.ICTL, s.n, s.m, w, &n, &m);
        moments(b.DAT, s.n, s.m, n, m, w, b.RES);
        std::memcpy(A0, w.COR, sizeof A0);
        std::memcpy(A1, A0, sizeof A1);
        tridiagonalise(A1, n, kLd, WK1_1);
        std::memcpy(WK1_2, WK1_1, sizeof WK1_2);
        tau = bisect(n, kLd, n, 1.0e-7, WK1_2, E);
        inverse_iterate(n, kLd, n, tau, WK1_2, WK2, E, V2);
    }
};
const Shape kPhaseShapes[] = {{10, 100}, {4, 50}};
const std::vector<Stage>& stages(const Shape& shape) {
    static std::map<int, std::vector<Stage>> all;
    std::vector<Stage>& v = all[shape.n];
    if (v.empty())
        for (int k = 0; k < kPhaseSets; ++k)
            v.emplace_back(make_block(shape, 0x51ed270b27a3e4c5ULL + 104729ULL * k), shape);
    return v;
}

// reference: the straightforward form; two_lanes: SSE2 only, as on processors without AVX and
// in the 32-bit DLL.
void bm_moments(benchmark::State& state, Shape sh, bool reference, bool two_lanes) {
    std::vector<Block> blocks = make_blocks(sh);
    Storage w;
    unsigned k = 0;
    for (auto _ : state) {
        Block& b = blocks[k++ % kSets];
        int n, m;
        if (reference) {
            torvex_reference::read_flags(b.ICTL, sh.n, sh.m, w, &n, &m);
            torvex_reference::moments(b.DAT, sh.n, sh.m, n, m, w, b.RES);
        } else {
            torvex_internal::read_flags(b.ICTL, sh.n, sh.m, w, &n, &m);
            torvex_internal::moments_path(b.DAT, sh.n, sh.m, n, m, w, b.RES, !two_lanes);
        }
        benchmark::DoNotOptimize(w);
        benchmark::ClobberMemory();
    }
}

void bm_tridiagonalise(benchmark::State& state, Shape sh, bool reference) {
    const std::vector<Stage>& st = stages(sh);
    double A[kLd * kLd], WK1[kLd * 7];
    unsigned k = 0;
    for (auto _ : state) {
        const Stage& s = st[k++ % kPhaseSets];
        std::memcpy(A, s.A0, sizeof A);  // the phase works in place
        if (reference) torvex_reference::tridiagonalise(A, s.n, kLd, WK1);
        else torvex_internal::tridiagonalise(A, s.n, kLd, WK1);
        benchmark::DoNotOptimize(A);
        benchmark::DoNotOptimize(WK1);
        benchmark::ClobberMemory();
    }
}

void bm_bisect(benchmark::State& state, Shape sh, bool reference) {
    std::vector<Stage> st = stages(sh);  // reads d and e, rewrites e^2 and E alone
    double E[kLd];
    unsigned k = 0;
    for (auto _ : state) {
        Stage& s = st[k++ % kPhaseSets];
        double tau = reference ? torvex_reference::bisect(s.n, kLd, s.n, 1.0e-7, s.WK1_1, E)
                               : torvex_internal::bisect(s.n, kLd, s.n, 1.0e-7, s.WK1_1, E);
        benchmark::DoNotOptimize(tau);
        benchmark::DoNotOptimize(E);
        benchmark::ClobberMemory();
    }
}

// The estimates that steer the bisection, alone: a part of phase/bisect.
void bm_estimate(benchmark::State& state, Shape sh) {
    std::vector<Stage> st = stages(sh);
    std::vector<double> norms;
    for (Stage& s : st) {  // e^2 and the infinity norm, as the bisection forms them first
        double norm = 0.0;
        for (int i = 0; i < s.n; ++i) {
            const double e = s.WK1_1[i + kLd * (torvex_internal::kE - 1)];
            if (i + 1 < s.n) s.WK1_1[i + kLd * (torvex_internal::kE2 - 1)] = e * e;
            const double left = i > 0 ? std::fabs(s.WK1_1[i - 1 + kLd * (torvex_internal::kE - 1)]) : 0.0;
            const double right = i + 1 < s.n ? std::fabs(e) : 0.0;
            norm = std::max(norm, left + std::fabs(s.WK1_1[i + kLd * (torvex_internal::kD - 1)]) + right);
        }
        norms.push_back(norm);
    }
    double u[torvex_internal::kMaxEstimated];
    unsigned k = 0;
    for (auto _ : state) {
        const unsigned at = k++ % kPhaseSets;
        Stage& s = st[at];
        const bool ok = torvex_internal::estimate_eigenvalues(
            s.n, {s.WK1_1 + kLd * (torvex_internal::kD - 1)}, {s.WK1_1 + kLd * (torvex_internal::kE2 - 1)}, norms[at], u);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(u);
        benchmark::ClobberMemory();
    }
}

void bm_inverse_iterate(benchmark::State& state, Shape sh) {
    std::vector<Stage> st = stages(sh);
    double V[kLd * kLd];
    int WK2[kLd];
    unsigned k = 0;
    for (auto _ : state) {
        Stage& s = st[k++ % kPhaseSets];
        torvex_internal::inverse_iterate(s.n, kLd, s.n, s.tau, s.WK1_2, WK2, s.E, V);
        benchmark::DoNotOptimize(V);
        benchmark::ClobberMemory();
    }
}

void bm_back_transform(benchmark::State& state, Shape sh) {
    const std::vector<Stage>& st = stages(sh);
    double WK1[kLd * 7], V[kLd * kLd];
    unsigned k = 0;
    for (auto _ : state) {
        const Stage& s = st[k++ % kPhaseSets];
        std::memcpy(WK1, s.WK1_2, sizeof WK1);  // the scales replace e, the vectors change in place
        std::memcpy(V, s.V2, sizeof V);
        torvex_internal::back_transform(s.A1, s.n, kLd, s.n, s.tau, WK1, s.E, V);
        benchmark::DoNotOptimize(V);
        benchmark::ClobberMemory();
    }
}

void bm_eigrs(benchmark::State& state, Shape sh) {
    const std::vector<Stage>& st = stages(sh);
    double A[kLd * kLd], WK1[kLd * 7], E[kLd], V[kLd * kLd];
    int WK2[kLd];
    unsigned k = 0;
    for (auto _ : state) {
        const Stage& s = st[k++ % kPhaseSets];
        std::memcpy(A, s.A0, sizeof A);
        double EPS = 1.0e-7;
        int IER = 0;
        torvex_internal::EIGRS(A, s.n, kLd, s.n, s.n, &EPS, WK1, WK2, E, V, &IER);
        benchmark::DoNotOptimize(V);
        benchmark::ClobberMemory();
    }
}

// The whole solver at N = 10 on each kind of matrix of the tests' generator (tests/data), where
// clusters, repeated eigenvalues and exact arithmetic take the searches off the play.
void bm_eigrs_kind(benchmark::State& state, torvex_test::Kind kind) {
    torvex_test::Random random(0x6b696e64ULL + static_cast<std::uint64_t>(kind));
    std::vector<std::vector<double>> matrices;
    static_assert(kLd == 10, "order 10 in full storage is A with LDA = kLd");
    for (int k = 0; k < kPhaseSets; ++k) matrices.push_back(torvex_test::make_matrix(random, kind, 10));
    double A[kLd * kLd], WK1[kLd * 7], E[kLd], V[kLd * kLd];
    int WK2[kLd];
    unsigned k = 0;
    for (auto _ : state) {
        std::memcpy(A, matrices[k++ % kPhaseSets].data(), sizeof A);
        double EPS = 1.0e-7;
        int IER = 0;
        torvex_internal::EIGRS(A, 10, kLd, 10, 10, &EPS, WK1, WK2, E, V, &IER);
        benchmark::DoNotOptimize(V);
        benchmark::ClobberMemory();
    }
}

void bm_store(benchmark::State& state, Shape sh) {
    std::vector<Storage> ws(kSets);
    for (int k = 0; k < kSets; ++k) {
        std::memcpy(ws[k].E, stages(sh)[k].E, sizeof ws[k].E);
        std::memcpy(ws[k].V, stages(sh)[k].V2, sizeof ws[k].V);
    }
    float RES[TORVEX_RES_SIZE];
    unsigned k = 0;
    for (auto _ : state) {
        torvex_internal::store_components(ws[k++ % kSets], sh.n, RES);
        benchmark::DoNotOptimize(RES);
        benchmark::ClobberMemory();
    }
}

// ---- agreement of the peers with torvex (outside the timing) -------------------------------

bool peers_agree() {
    bool ok = true;
    for (const Shape& s : kShapes) {
        Block t = make_block(s);
        g_torvex(t.ICTL, t.RES, t.DAT);
        if (t.ICTL[TORVEX_ICTL_STATUS] != TORVEX_OK) {
            std::printf("check %s: torvex rejected the block\n", s.name().c_str());
            ok = false;
            continue;
        }
        for (Solver solver : kSolvers)
            for (Moments mo : {Moments::kTwoPass, Moments::kTorvex}) {
                Block p = make_block(s);
                make_peer(solver, mo, s.n)->run(p.ICTL, p.RES, p.DAT);
                double dval = 0.0, dvec = 0.0;
                for (int k = 0; k < s.n; ++k)
                    dval = std::max(dval, std::fabs(static_cast<double>(p.RES[TORVEX_RES_EIGVAL + k]) - t.RES[TORVEX_RES_EIGVAL + k]) / std::fabs(t.RES[TORVEX_RES_EIGVAL]));
                for (int k = 0; k < s.n; ++k) {  // either sign where two components tie in magnitude
                    double same = 0.0, opposite = 0.0;
                    for (int q = 0; q < s.n; ++q) {
                        const double a = p.RES[TORVEX_RES_VEC + q * s.n + k], b = t.RES[TORVEX_RES_VEC + q * s.n + k];
                        same = std::max(same, std::fabs(a - b));
                        opposite = std::max(opposite, std::fabs(a + b));
                    }
                    dvec = std::max(dvec, std::min(same, opposite));
                }
                if (p.ICTL[TORVEX_ICTL_STATUS] != 0 || !(dval < 1e-5) || !(dvec < 1e-3)) {
                    std::printf("check %s %s: eigenvalues differ by %.2g, vectors by %.2g\n", s.name().c_str(),
                                solver_name(solver), dval, dvec);
                    ok = false;
                }
            }
    }
    return ok;
}

// ---- the table -----------------------------------------------------------------------------

// Keeps the medians of repeated runs (or the single run) by name and thread count.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;      // ns per call
    std::map<int, double> calls_per_s;     // throughput by thread count
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median) continue;
            if (r.error_occurred) continue;
            const std::string& name = r.run_name.function_name;
            if (name.rfind("throughput/", 0) == 0) {
                auto c = r.counters.find("items_per_second");
                if (c != r.counters.end() && (median || !calls_per_s.count(static_cast<int>(r.threads))))
                    calls_per_s[static_cast<int>(r.threads)] = c->second;
            } else if (median || !ns.count(name)) {
                ns[name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

double get(const Collect& c, const std::string& name) {
    auto it = c.ns.find(name);
    return it == c.ns.end() ? NAN : it->second;
}

void print_table(const Collect& c) {
    for (Timing timing : {Timing::kThroughput, Timing::kLatency})
        for (Moments mo : {Moments::kTorvex, Moments::kTwoPass}) {
            const std::string kind = timing_name(timing);
            std::printf("\nns per call, %s, %s\n",
                        timing == Timing::kThroughput ? "throughput (calls on independent blocks)"
                                                      : "latency (each call waits for the results before it)",
                        mo == Moments::kTorvex ? "peers with torvex's own moments (only the eigen step differs)"
                                               : "peers with two-pass moments");
            const bool baseline = c.ns.count(kind + "/10x100/baseline") != 0;
            std::printf("%-8s %9s", "shape", "torvex");
            if (baseline) std::printf(" %9s", "baseline");
            for (Solver s : kSolvers) std::printf(" %10s", solver_name(s));
            std::printf("  %-10s %7s\n", "fastest", "ratio");
            for (const Shape& s : kShapes) {
                const double t = get(c, kind + "/" + s.name() + "/torvex");
                std::printf("%-8s %9.0f", s.name().c_str(), t);
                if (baseline) std::printf(" %9.0f", get(c, kind + "/" + s.name() + "/baseline"));
                double best = INFINITY;
                Solver fastest = kSolvers[0];
                for (Solver solver : kSolvers) {
                    const std::string suffix = mo == Moments::kTorvex ? "+tm" : "";
                    const double p = get(c, kind + "/" + s.name() + "/" + solver_name(solver) + suffix);
                    std::printf(" %10.0f", p);
                    if (p < best) best = p, fastest = solver;
                }
                std::printf("  %-10s %7.2f\n", solver_name(fastest), t / best);
            }
        }
    const char* phases[][2] = {{"moments", "flags, gather, means, COV, COR"},
                               {"tridiagonalise", "incl. restoring A"},
                               {"bisect", "all eigenvalues, EPS 1e-7"},
                               {"estimate", "  of which the estimates that steer it"},
                               {"inverse_iterate", "all vectors"},
                               {"back_transform", "incl. restoring WK1, V"},
                               {"store", "results to RES"},
                               {"eigrs", "whole solver, incl. restoring A"}};
    for (const Shape& sh : kPhaseShapes) {
        std::printf("\nphases at %s (ns per call; straightforward form from the test suite beside it)\n",
                    sh.name().c_str());
        for (auto& ph : phases) {
            const std::string name = "phase/" + sh.name() + "/" + ph[0];
            const double now = get(c, name), ref = get(c, name + "/reference");
            if (std::isnan(ref)) std::printf("  %-16s %8.0f %10s   %s\n", ph[0], now, "", ph[1]);
            else std::printf("  %-16s %8.0f %10.0f   %s\n", ph[0], now, ref, ph[1]);
        }
    }
    if (!c.calls_per_s.empty()) {
        std::printf("\nthroughput of torvex at 10x100, calls per second\n");
        const double one = c.calls_per_s.count(1) ? c.calls_per_s.at(1) : NAN;
        for (auto& [threads, rate] : c.calls_per_s)
            std::printf("  %2d threads %12.0f   %.2f x threads x single\n", threads, rate, rate / (threads * one));
    }
}

// Throughput against one thread as a noisy machine allows it to be measured: windows of 100 ms
// on one thread and on T threads alternate (one, T, one) twelve times, each thread on its own
// blocks, and the median is taken of the ratios of each T window to the mean of the one-thread
// windows beside it. The machine's slow and fast phases, which last seconds, then fall on both.
void print_interleaved_scaling(int cores) {
    std::vector<std::vector<Block>> sets;
    for (int t = 0; t < cores; ++t) sets.push_back(make_blocks({10, 100}));
    const auto window = [&](int threads) {
        std::atomic<bool> go{false}, stop{false};
        std::atomic<long> calls{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                std::vector<Block>& blocks = sets[t];
                long k = 0;
                while (!go.load()) {
                }
                while (!stop.load(std::memory_order_relaxed))
                    for (int i = 0; i < 16; ++i, ++k) {
                        Block& b = blocks[k % kSets];
                        g_torvex(b.ICTL, b.RES, b.DAT);
                    }
                calls += k;
            });
        const auto start = std::chrono::steady_clock::now();
        go = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
        for (std::thread& th : pool) th.join();
        return calls.load() / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::printf("\nthroughput of torvex at 10x100, one-thread and many-thread windows of 100 ms alternating\n"
                "(median of 12)\n");
    std::vector<int> counts;
    for (int t : {2, 4, cores})
        if (t <= cores && std::find(counts.begin(), counts.end(), t) == counts.end()) counts.push_back(t);
    for (int threads : counts) {
        std::vector<double> ratio;
        for (int rep = 0; rep < 12; ++rep) {
            const double before = window(1), many = window(threads), after = window(1);
            ratio.push_back(many / (threads * 0.5 * (before + after)));
        }
        std::sort(ratio.begin(), ratio.end());
        std::printf("  %2d threads   %.2f x threads x single   (quartiles %.2f, %.2f)\n", threads,
                    0.5 * (ratio[5] + ratio[6]), ratio[3], ratio[8]);
    }
}

}  // namespace

Entry load(const char* path) {
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    Entry entry = lib != nullptr ? reinterpret_cast<Entry>(dlsym(lib, "torvex")) : nullptr;
    if (entry == nullptr) std::fprintf(stderr, "cannot load torvex from %s\n", path);
    return entry;
}

int main(int argc, char** argv) {
    g_torvex = load(TORVEX_SHARED_LIBRARY);
    if (g_torvex == nullptr) return 1;
    bool scaling = false;
    for (int a = 1; a < argc; ++a) {
        const bool base = std::strncmp(argv[a], "--baseline=", 11) == 0;
        if (!base && std::strcmp(argv[a], "--scaling") != 0) continue;
        if (base) {
            g_baseline = load(argv[a] + 11);
            if (g_baseline == nullptr) return 1;
        } else {
            scaling = true;
        }
        for (int b = a; b + 1 < argc; ++b) argv[b] = argv[b + 1];
        --argc;
        --a;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const bool agree = peers_agree();
    std::printf("peers agree with torvex: %s\n", agree ? "yes" : "NO");

    for (Timing timing : {Timing::kThroughput, Timing::kLatency})
        for (const Shape& s : kShapes) {
            const std::string at = std::string(timing_name(timing)) + "/" + s.name() + "/";
            benchmark::RegisterBenchmark((at + "torvex").c_str(), bm_torvex, s, g_torvex, timing);
            if (g_baseline != nullptr)
                benchmark::RegisterBenchmark((at + "baseline").c_str(), bm_torvex, s, g_baseline, timing);
            for (Solver solver : kSolvers) {
                benchmark::RegisterBenchmark((at + solver_name(solver)).c_str(), bm_peer, s, solver,
                                             Moments::kTwoPass, timing);
                benchmark::RegisterBenchmark((at + solver_name(solver) + "+tm").c_str(), bm_peer, s, solver,
                                             Moments::kTorvex, timing);
            }
        }
    for (const Shape& sh : kPhaseShapes) {
        const std::string at = "phase/" + sh.name() + "/";
        // the straightforward forms at the largest shape only
        for (bool ref : {false, true}) {
            if (ref && sh.n != 10) continue;
            const std::string tail = ref ? "/reference" : "";
            benchmark::RegisterBenchmark((at + "moments" + tail).c_str(), bm_moments, sh, ref, false);
            benchmark::RegisterBenchmark((at + "tridiagonalise" + tail).c_str(), bm_tridiagonalise, sh, ref);
            benchmark::RegisterBenchmark((at + "bisect" + tail).c_str(), bm_bisect, sh, ref);
        }
        benchmark::RegisterBenchmark((at + "moments/two_lanes").c_str(), bm_moments, sh, false, true);
        benchmark::RegisterBenchmark((at + "estimate").c_str(), bm_estimate, sh);
        benchmark::RegisterBenchmark((at + "inverse_iterate").c_str(), bm_inverse_iterate, sh);
        benchmark::RegisterBenchmark((at + "back_transform").c_str(), bm_back_transform, sh);
        benchmark::RegisterBenchmark((at + "store").c_str(), bm_store, sh);
        benchmark::RegisterBenchmark((at + "eigrs").c_str(), bm_eigrs, sh);
    }
    for (int kind = 0; kind < torvex_test::kKinds; ++kind)
        benchmark::RegisterBenchmark((std::string("eigrs/") + torvex_test::kKindNames[kind]).c_str(), bm_eigrs_kind,
                                     static_cast<torvex_test::Kind>(kind));
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    auto* tp = benchmark::RegisterBenchmark("throughput/10x100", bm_throughput, Shape{10, 100});
    for (int t : {1, 2, 4})
        if (t < cores) tp->Threads(t);
    tp->Threads(cores)->UseRealTime();

    Collect collect;
    benchmark::RunSpecifiedBenchmarks(&collect);
    print_table(collect);
    if (scaling) print_interleaved_scaling(cores);
    benchmark::Shutdown();
    return agree ? 0 : 1;
}
