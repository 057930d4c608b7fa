// Whole analyses used by several test programs: each row is a host call (NVAR, NOBS, flags and
// the data block, variable by variable). Expected figures live with the tests that check them.
#ifndef TORVEX_TESTS_ANALYSIS_CASES_H
#define TORVEX_TESTS_ANALYSIS_CASES_H

#include "torvex.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <limits>
#include <vector>

namespace torvex_test {

// Holds one host call as data. name is the key for analysis_case, and the flag vectors may be
// shorter or longer than nvar and nobs, since HostCall copies them as given.
struct AnalysisCase {
    const char* name;
    int nvar, nobs;
    std::vector<int> varFlags, obsFlags;  // as many as the host sets; the rest of ICTL stays 0
    std::vector<float> dat;               // value of variable v at observation o at (o-1) + nobs*(v-1)
};

// A host call on sentinel-filled blocks.
struct HostCall {
    std::int32_t ICTL[TORVEX_ICTL_SIZE];
    float RES[TORVEX_RES_SIZE];
    float DAT[TORVEX_DAT_SIZE];

    // Every ICTL position the case does not set keeps this value, so a write to any of them shows
    // up in check_footprint.
    static constexpr std::int32_t kIctlFill = -987654321;
    static float res_fill() {
        const std::uint32_t u = 0x7fc0beefU;  // a quiet NaN no computation produces
        float x;
        std::memcpy(&x, &u, sizeof x);
        return x;
    }
    // All three blocks get sentinels before the case is copied in. Any RES position the call
    // leaves alone still holds res_fill, and any DAT position past the case's data is NaN.
    explicit HostCall(const AnalysisCase& c) {
        for (auto& x : ICTL) x = kIctlFill;
        for (auto& x : RES) x = res_fill();
        // A NaN in every unset DAT position would carry into the results if the call read outside
        // the selection.
        for (auto& x : DAT) x = std::numeric_limits<float>::quiet_NaN();
        ICTL[TORVEX_ICTL_NVAR] = c.nvar;
        ICTL[TORVEX_ICTL_NOBS] = c.nobs;
        for (std::size_t v = 0; v < c.varFlags.size(); ++v) ICTL[TORVEX_ICTL_VARFLAG + v] = c.varFlags[v];
        for (std::size_t o = 0; o < c.obsFlags.size(); ++o) ICTL[TORVEX_ICTL_OBSFLAG + o] = c.obsFlags[o];
        // Copies at most TORVEX_DAT_SIZE values. Because of the layout (o-1) + nobs*(v-1), a
        // case's nobs decides where each later variable starts.
        for (std::size_t i = 0; i < c.dat.size() && i < TORVEX_DAT_SIZE; ++i) DAT[i] = c.dat[i];
    }
    // The three blocks are passed in place, and results are read back from RES and the status from
    // ICTL.
    void run() { torvex(ICTL, RES, DAT); }
    int status() const { return ICTL[TORVEX_ICTL_STATUS]; }
};

// Deterministic pseudo-random floats in [-1, 1) with a few decimals.
inline std::vector<float> pseudo_random_data(int count, std::uint32_t seed) {
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        // The 32-bit state wraps modulo 2^32, as unsigned arithmetic does, and seed is a copy, so
        // the caller's value is unchanged.
        seed = seed * 1664525u + 1013904223u;
        // The top 16 bits, 0 to 65535, taken mod 2000 and shifted by 1000, give an integer from
        // -1000 to 999. The value is that integer over 1000, from -1 to 0.999.
        out.push_back(static_cast<float>(static_cast<int>(seed >> 16) % 2000 - 1000) / 1000.0f);
    }
    return out;
}

inline std::vector<int> ones(int count) { return std::vector<int>(count, 1); }

inline const std::vector<AnalysisCase>& analysis_cases() {
    // The lambda builds the vector once, on first use, and it lives for the whole program. Push
    // order is the order every test iterates in.
    static const std::vector<AnalysisCase> cases = [] {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        std::vector<AnalysisCase> c;
        // Variable flags 1, 2, 1, -1 select variables 1 and 3, and observation flags 1, 0, 1, 2,
        // 1, 1 select observations 1, 3, 5 and 6.
        c.push_back({"worked example", 4, 6, {1, 2, 1, -1}, {1, 0, 1, 2, 1, 1},
                     {1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5, 1, 3, 2, 5, 4, 7, 9, 8, 7, 1, 2, 3}});
        c.push_back({"proportional pair", 2, 4, ones(2), ones(4), {1, 2, 3, 4, 2, 4, 6, 8}});
        c.push_back({"uncorrelated pair", 2, 4, ones(2), ones(4), {1, -1, 1, -1, 1, 1, -1, -1}});
        c.push_back({"three variables", 3, 6, ones(3), ones(6),
                     {1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5, 1, 3, 2, 5, 4, 7}});
        c.push_back({"no variable flagged", 3, 4, {0, 2, -1}, ones(4), {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 4}});
        c.push_back({"no variables", 0, 4, {}, ones(4), {}});
        c.push_back({"negative counts", -3, -5, {1, 1, 1}, ones(5), {}});
        c.push_back({"one variable", 3, 4, {0, 1, 0}, ones(4), {1, 2, 3, 4, 5, 6, 7, 9, 9, 1, 2, 4}});
        c.push_back({"flags 2 and -1 select nothing", 4, 5, {1, 2, 1, -1}, {1, -1, 1, 2, 1},
                     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 2, 7, 1, 8, 2, 8, 1, 8, 2, 8}});
        c.push_back({"special values outside the selection", 4, 5, {1, 0, 1, 0}, {1, 0, 1, 1, 1},
                     {1, nan, 3, 4, 5, inf, nan, -inf, nan, nan, 2, inf, 1, 8, 2, nan, nan, nan, nan, nan}});
        c.push_back({"no observation flagged", 3, 4, ones(3), {0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 4}});
        c.push_back({"no observations", 3, 0, ones(3), {}, {}});
        c.push_back({"one observation", 3, 6, ones(3), {0, 0, 1, 0, 0, 0},
                     {1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5, 1, 3, 2, 5, 4, 7}});
        c.push_back({"constant 2.0", 3, 6, ones(3), ones(6), {1, 2, 3, 4, 5, 6, 2, 2, 2, 2, 2, 2, 1, 3, 2, 5, 4, 7}});
        c.push_back({"fewer observations than variables", 4, 3, ones(4), ones(3),
                     {1, 2, 4, 3, 1, 2, 5, 5, 1, 2, 7, 1}});
        {
            AnalysisCase big{"ten by hundred", 20, 100, {}, ones(100), pseudo_random_data(2000, 12345u)};
            // v % 2 flags the odd variables 1, 3, ..., 19, so ten of the twenty are selected.
            for (int v = 1; v <= 20; ++v) big.varFlags.push_back(v % 2);
            c.push_back(big);
        }
        {
            AnalysisCase small{"six by fifty", 8, 50, {1, 1, 0, 1, 1, 1, 0, 1}, {}, pseudo_random_data(400, 777u)};
            // Observations 7, 14, ..., 49 are unflagged, leaving 43 of 50 selected.
            for (int o = 1; o <= 50; ++o) small.obsFlags.push_back(o % 7 == 0 ? 0 : 1);
            c.push_back(small);
        }
        {
            std::vector<float> d = pseudo_random_data(100, 5u);
            d.resize(200, 0.1f);  // variable 2 is 0.1 at every observation
            c.push_back({"constant 0.1", 2, 100, ones(2), ones(100), d});
        }
        // Singular correlation matrices: their zero eigenvalues repeat, and the bisection leaves
        // them up to its tolerance apart. Fewer observations than variables at every order, a
        // duplicated variable and an exactly collinear set.
        static std::deque<std::string> names;
        for (int n = 3; n <= 10; ++n) {
            // Order n gets n - 1 observations, and from order 4 on also 2. The seeds 31*n + m
            // differ per row, for example 159 and 157 for n = 5.
            std::vector<int> ms{n - 1};
            if (n > 3) ms.push_back(2);
            for (int m : ms) {
                names.push_back(std::to_string(n) + " variables, " + std::to_string(m) + " observations");
                c.push_back({names.back().c_str(), n, m, ones(n), ones(m),
                             pseudo_random_data(n * m, static_cast<std::uint32_t>(31 * n + m))});
            }
        }
        {
            std::vector<float> d = pseudo_random_data(5 * 20, 4242u);
            std::copy(d.begin() + 20, d.begin() + 40, d.begin() + 60);  // variable 4 repeats variable 2
            c.push_back({"duplicated variable", 5, 20, ones(5), ones(20), d});
        }
        {
            // variable 3 = variable 1 + variable 2, exactly in single precision (small integers)
            std::vector<float> d(4 * 12);
            for (int o = 0; o < 12; ++o) {
                // Entries stay within -5 to 5 and -6 to 6, so their sums are small integers, exact
                // in float. At o = 3 the values are 5, -4 and their sum 1, and variable 4 is 9.
                d[o] = static_cast<float>((o * 7) % 11 - 5);
                d[o + 12] = static_cast<float>((o * 5) % 13 - 6);
                d[o + 24] = d[o] + d[o + 12];
                d[o + 36] = static_cast<float>((o * o) % 17);
            }
            c.push_back({"collinear set", 4, 12, ones(4), ones(12), d});
        }
        // This case (21 variables), 101 observations and eleven selected variables are the
        // over-limit cases, each expected to fail with status 2 and print nothing.
        c.push_back({"too many variables", 21, 4, ones(21), ones(4), pseudo_random_data(84, 9u)});
        // Only 100 observation flags are set, so the 101st flag position keeps the ICTL fill
        // value.
        c.push_back({"too many observations", 2, 101, ones(2), ones(100), pseudo_random_data(202, 9u)});
        c.push_back({"eleven selected", 12, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, ones(3),
                     pseudo_random_data(36, 3u)});
        return c;
    }();
    return cases;
}

// Searches linearly by name. An unknown name aborts the whole test program rather than failing one
// test.
inline const AnalysisCase& analysis_case(const char* name) {
    for (const AnalysisCase& c : analysis_cases())
        if (std::strcmp(c.name, name) == 0) return c;
    std::abort();
}

}  // namespace torvex_test

#endif
