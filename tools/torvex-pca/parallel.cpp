#include "parallel.h"

#include "torvex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "threads.h"  // without threads, the replicates run on the calling thread

namespace torvex_tool {

Stream replicate_stream(std::uint64_t seed, std::uint64_t r) {
    // Two mixes apart: streams of neighbouring seeds or replicates start at unrelated states.
    Stream s(seed);
    const std::uint64_t base = s.next();
    Stream t(base ^ (r * 0xD1B54A32D192ED03ull));
    return Stream(t.next());
}

namespace {

inline double from_bits(std::uint64_t b) {
    double x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

inline std::uint64_t to_bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// log x for a normal x > 0. x = f * 2^e with f in [sqrt(1/2), sqrt(2)); log f = 2 atanh(t),
// t = (f - 1) / (f + 1), |t| <= 0.1716, whose series in t^2 <= 0.0295 reaches 2^-53 within the
// eleven terms below. Exponent and fraction come from the bits (the exponent turned into a double
// through the mantissa of 2^52), with integer arithmetic only, and without branches or calls, so
// that a loop of these runs in vector lanes.
inline double log_kernel(double x) {
    constexpr std::uint64_t kMantissa = 0x000FFFFFFFFFFFFFull;
    constexpr std::uint64_t kRoot2 = 0x0006A09E667F3BCDull;   // mantissa bits of sqrt(2)
    constexpr std::uint64_t kTwo52 = 0x4330000000000000ull;   // 2^52: its low bits hold an integer
    const std::uint64_t b = to_bits(x), m = b & kMantissa;
    const std::uint64_t low = (m - kRoot2) >> 63;  // 1 when 1.m < sqrt(2): f then lies in [1, sqrt(2))
    const double f = from_bits(m | ((1022 + low) << 52));
    const double e = from_bits(((b >> 52) - low) | kTwo52) - 4503599627370496.0 - 1022.0;
    const double t = (f - 1.0) / (f + 1.0), t2 = t * t, t4 = t2 * t2, t8 = t4 * t4, t16 = t8 * t8;
    // sum of t2^k / (2k + 1), k = 0..10, in Estrin's order: a short chain of dependent steps
    const double a0 = 1.0 + t2 * (1.0 / 3.0), a1 = 1.0 / 5.0 + t2 * (1.0 / 7.0);
    const double a2 = 1.0 / 9.0 + t2 * (1.0 / 11.0), a3 = 1.0 / 13.0 + t2 * (1.0 / 15.0);
    const double a4 = 1.0 / 17.0 + t2 * (1.0 / 19.0), a5 = 1.0 / 21.0;
    const double b0 = a0 + t4 * a1, b1 = a2 + t4 * a3, b2 = a4 + t4 * a5;
    const double p = (b0 + t8 * b1) + t16 * b2;
    // log 2 in two parts: the high one ends in 11 zero bits, so e times it is exact
    constexpr double kLn2Hi = 6.93147180369123816490e-01, kLn2Lo = 1.90821492927058770002e-10;
    return e * kLn2Hi + (2.0 * t * p + e * kLn2Lo);
}

}  // namespace

double log_arith(double x) { return log_kernel(x); }

void normals(Stream& stream, double* out, std::size_t count) {
    constexpr double kUnit = 1.0 / 9007199254740992.0;  // 2^-53
    // First the accepted pairs (u, v) and their s = u^2 + v^2, then their radii in a loop without
    // branches, whose divisions and roots run side by side.
    constexpr std::size_t kBatch = 256;
    double u[kBatch], v[kBatch], s[kBatch];
    std::size_t i = 0;
    while (i < count) {
        const std::size_t pairs = std::min(kBatch, (count - i + 1) / 2);
        std::size_t got = 0;
        while (got < pairs) {
            // uniform on [-1, 1) in steps of 2^-52; kept inside the unit circle, not at 0
            const double a = static_cast<double>(stream.next() >> 11) * kUnit * 2.0 - 1.0;
            const double b = static_cast<double>(stream.next() >> 11) * kUnit * 2.0 - 1.0;
            const double q = a * a + b * b;
            u[got] = a;
            v[got] = b;
            s[got] = q;
            got += q < 1.0 && q != 0.0;
        }
        for (std::size_t j = 0; j < pairs; ++j) s[j] = std::sqrt(-2.0 * log_kernel(s[j]) / s[j]);  // correctly rounded
        for (std::size_t j = 0; j < pairs; ++j) {
            out[i++] = u[j] * s[j];
            if (i < count) out[i++] = v[j] * s[j];
        }
    }
}

namespace {

// One replicate into eigen (n values): a table of normals straight into DAT, as a host fills it.
bool replicate(int n, int m, std::uint64_t seed, std::uint64_t r, float* eigen) {
    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {0};
    float RES[TORVEX_RES_SIZE];
    float DAT[TORVEX_DAT_SIZE];
    double z[TORVEX_DAT_SIZE];
    const std::size_t cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(m);
    Stream stream = replicate_stream(seed, r);
    normals(stream, z, cells);
    for (std::size_t i = 0; i < cells; ++i) DAT[i] = static_cast<float>(z[i]);
    ICTL[TORVEX_ICTL_NVAR] = n;
    ICTL[TORVEX_ICTL_NOBS] = m;
    for (int v = 0; v < n; ++v) ICTL[TORVEX_ICTL_VARFLAG + v] = 1;
    for (int o = 0; o < m; ++o) ICTL[TORVEX_ICTL_OBSFLAG + o] = 1;
    torvex(ICTL, RES, DAT);
    if (ICTL[TORVEX_ICTL_STATUS] != TORVEX_OK) return false;
    for (int k = 0; k < n; ++k) eigen[k] = RES[TORVEX_RES_EIGVAL + k];
    return true;
}

// Replicates are handed out in blocks of this many: few enough atomic steps, many enough blocks
// to keep every thread busy to the end.
constexpr std::size_t kBlock = 8;

}  // namespace

bool random_eigenvalues(int n, int m, std::size_t replicates, std::uint64_t seed, unsigned threads,
                        std::vector<float>* eigen, std::string* error) {
    if (n < 2 || n > TORVEX_MAX_SEL || m < 1 || m > TORVEX_MAX_OBS) {
        *error = "parallel analysis needs 2 to " + std::to_string(TORVEX_MAX_SEL) + " variables and 1 to " +
                 std::to_string(TORVEX_MAX_OBS) + " observations";
        return false;
    }
    eigen->assign(replicates * static_cast<std::size_t>(n), 0.0f);
#if TORVEX_TOOL_THREADS
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
#else
    threads = 1;
#endif
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, (replicates + kBlock - 1) / kBlock));
    threads = std::max(1u, threads);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> refused{false};
    auto work = [&]() {
        for (;;) {
            const std::size_t first = next.fetch_add(kBlock);
            if (first >= replicates) return;
            const std::size_t last = std::min(replicates, first + kBlock);
            for (std::size_t r = first; r < last; ++r)
                if (!replicate(n, m, seed, r, eigen->data() + r * static_cast<std::size_t>(n))) refused = true;
        }
    };
#if TORVEX_TOOL_THREADS
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
#else
    work();
#endif
    if (refused) {
        *error = "torvex refused a random table";
        return false;
    }
    return true;
}

void summarise(const std::vector<float>& eigen, int n, std::size_t replicates, double q, std::vector<double>* mean,
               std::vector<double>* upper) {
    mean->assign(static_cast<std::size_t>(n), 0.0);
    upper->assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> column(replicates);
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (std::size_t r = 0; r < replicates; ++r) {
            column[r] = eigen[r * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)];
            s += column[r];
        }
        std::sort(column.begin(), column.end());
        const double h = static_cast<double>(replicates - 1) * q;
        const std::size_t lo = static_cast<std::size_t>(std::floor(h));
        const std::size_t hi = std::min(lo + 1, replicates - 1);
        (*mean)[static_cast<std::size_t>(k)] = s / static_cast<double>(replicates);
        (*upper)[static_cast<std::size_t>(k)] = column[lo] + (h - static_cast<double>(lo)) * (column[hi] - column[lo]);
    }
}

}  // namespace torvex_tool
