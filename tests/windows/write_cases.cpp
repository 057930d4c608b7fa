// write_cases: runs whole analyses through the native build of torvex and writes, for each, the
// blocks handed over and the blocks that came back, so the Windows hosts can replay them against
// torvex.dll and compare every word.
//
//   write_cases CASEFILE > TRANSCRIPT
//
// Before each call it prints "case INDEX NAME" on standard output, and the call adds its error
// record there when it has one, so TRANSCRIPT is what a host's standard output must look like
// when it replays the file the same way.
//
// The cases: the shared table of the analysis tests (tests/data/analysis_cases.h, when present),
// a few named ones, calls beyond the limits, and RANDOM_PER_ORDER pseudo-random calls for every
// number of selected variables from 0 to 10, many of them degenerate (no or one observation,
// fewer observations than variables, constant, duplicated or collinear variables, NaN, infinities,
// subnormals, extreme scales, flags of values other than 0 and 1, junk in every position that must
// not be read).
#include "case_file.h"
#include "torvex.h"

#if __has_include("../data/analysis_cases.h")
#include "../data/analysis_cases.h"
#define TORVEX_HAVE_SHARED_CASES 1
#endif

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRandomPerOrder = 300;

// splitmix64: the same stream on every platform and library.
struct Rng {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(next() >> 32); }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }  // 0..n-1
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }                          // lo..hi
    bool chance(int percent) { return below(100) < percent; }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
};

std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
float from_bits(std::uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// Flag values that must not select: anything but 1, including values whose low byte or low
// half is 1.
constexpr std::int32_t kNotOne[] = {0, 0, 0, 2, -1, 3, 257, 65537, INT_MIN, INT_MAX, -2147483647, 16777217};

struct Case {
    std::string name;
    std::uint32_t ictl[TVX_ICTL_WORDS];
    std::uint32_t res[TVX_RES_WORDS];
    std::uint32_t dat[TVX_DAT_WORDS];
};

// Blocks filled with what a careless host leaves in them: the routine must neither read the
// positions it does not own nor write the positions it does not fill.
Case junk_case(Rng& r, std::string name) {
    Case c;
    c.name = std::move(name);
    for (auto& w : c.ictl) w = r.chance(30) ? 1u : r.u32();
    for (std::size_t i = 0; i < TVX_RES_WORDS; ++i) {
        switch (r.below(5)) {
            case 0: c.res[i] = 0x7fc00000u | (r.u32() & 0x003fffffu); break;  // quiet NaN, payload
            case 1: c.res[i] = 0x7f800001u + (r.u32() & 0x3fffffu); break;     // signalling NaN
            case 2: c.res[i] = 0x80000000u; break;                              // -0
            case 3: c.res[i] = bits(static_cast<float>(r.unit() * 1000.0 - 500.0)); break;
            default: c.res[i] = r.u32(); break;
        }
    }
    for (auto& w : c.dat) w = r.chance(50) ? 0xffc0dead : r.u32();
    return c;
}

// A case given as the host would write it: counts, flags, data; all other positions junk.
Case host_case(Rng& r, std::string name, int nvar, int nobs, const std::vector<int>& varFlags,
               const std::vector<int>& obsFlags, const std::vector<float>& dat) {
    Case c = junk_case(r, std::move(name));
    c.ictl[TORVEX_ICTL_NVAR] = static_cast<std::uint32_t>(nvar);
    c.ictl[TORVEX_ICTL_NOBS] = static_cast<std::uint32_t>(nobs);
    for (std::size_t v = 0; v < varFlags.size() && v < 20; ++v)
        c.ictl[TORVEX_ICTL_VARFLAG + v] = static_cast<std::uint32_t>(varFlags[v]);
    for (std::size_t o = 0; o < obsFlags.size() && o < 100; ++o)
        c.ictl[TORVEX_ICTL_OBSFLAG + o] = static_cast<std::uint32_t>(obsFlags[o]);
    for (std::size_t i = 0; i < dat.size() && i < TORVEX_DAT_SIZE; ++i) c.dat[i] = bits(dat[i]);
    return c;
}

float special_value(Rng& r) {
    static const std::uint32_t kSpecial[] = {
        0x7fc00000u, 0xffc00000u, 0x7fc12345u, 0xffe54321u,  // quiet NaNs, both signs, payloads
        0x7f800001u, 0x7fa00000u,                            // signalling NaNs
        0x7f800000u, 0xff800000u,                            // infinities
        0x00000001u, 0x807fffffu, 0x00400000u,               // subnormals
        0x7f7fffffu, 0xff7fffffu, 0x80000000u,               // largest finite, -0
    };
    return from_bits(kSpecial[r.below(static_cast<int>(sizeof kSpecial / sizeof kSpecial[0]))]);
}

// One pseudo-random call with exactly n selected variables (n = 0..10).
Case random_case(Rng& r, int n, int index) {
    const int nvar = n + r.range(0, 20 - n);
    int nobs = r.range(0, 100);
    if (r.chance(5)) nobs = 100;
    int m;
    const int shape = r.below(100);
    if (shape < 6) m = 0;
    else if (shape < 12) m = 1;
    else if (shape < 24) m = r.range(2, n + 1 > 2 ? n + 1 : 2);  // no more observations than variables
    else m = r.range(n + 2, 100);
    if (nobs < m) nobs = m;
    if (nvar == 0 && r.chance(30)) {  // nothing to select from: NOBS may be anything
        nobs = r.chance(50) ? 0 : -r.range(1, 5);
        m = 0;
    }

    const char* const kKinds[] = {"uniform", "integers", "scales", "collinear", "duplicates",
                                         "constant", "specials", "binary", "mixed"};
    const int kind = r.below(9);
    std::string name = "random n=" + std::to_string(n) + " m=" + std::to_string(m) + " " + kKinds[kind] + " #" +
                       std::to_string(index);
    Case c = junk_case(r, name);
    c.ictl[TORVEX_ICTL_NVAR] = static_cast<std::uint32_t>(nvar);
    c.ictl[TORVEX_ICTL_NOBS] = static_cast<std::uint32_t>(nobs);

    // Which variables and observations are selected.
    std::vector<int> varSel(nvar > 0 ? nvar : 0, 0), obsSel(nobs > 0 ? nobs : 0, 0);
    for (int k = 0; k < n; ++k) {
        int v;
        do v = r.below(nvar); while (varSel[v]);
        varSel[v] = 1;
    }
    for (int k = 0; k < m; ++k) {
        int o;
        do o = r.below(nobs); while (obsSel[o]);
        obsSel[o] = 1;
    }
    const int kNot = static_cast<int>(sizeof kNotOne / sizeof kNotOne[0]);
    for (int v = 0; v < nvar; ++v)
        c.ictl[TORVEX_ICTL_VARFLAG + v] = varSel[v] ? 1u : static_cast<std::uint32_t>(kNotOne[r.below(kNot)]);
    for (int o = 0; o < nobs; ++o)
        c.ictl[TORVEX_ICTL_OBSFLAG + o] = obsSel[o] ? 1u : static_cast<std::uint32_t>(kNotOne[r.below(kNot)]);

    // The data of every variable; unselected observations keep their junk.
    std::vector<std::vector<double>> cols;
    for (int v = 0; v < nvar; ++v) {
        std::vector<double> x(nobs > 0 ? nobs : 0);
        int k = kind == 8 ? r.below(8) : kind;
        if (kind == 8 && r.chance(20)) k = 5;
        const double scale = k == 2 ? std::pow(10.0, r.range(-35, 35)) : 1.0;
        const double constant = r.chance(50) ? 2.0 : 0.1 * r.range(1, 40);
        const int base = cols.empty() ? -1 : r.below(static_cast<int>(cols.size()));
        const double factor = r.chance(50) ? -1.0 : 0.5 * r.range(1, 8);
        for (int o = 0; o < nobs; ++o) {
            double y;
            switch (k) {
                case 1: y = r.range(-5, 5); break;
                case 2: y = (2.0 * r.unit() - 1.0) * scale; break;
                case 3: y = base >= 0 ? cols[base][o] * factor + (2.0 * r.unit() - 1.0) * 1e-6 : r.unit(); break;
                case 4: y = base >= 0 ? cols[base][o] * (r.chance(50) ? 1.0 : -1.0) : r.range(0, 9); break;
                case 5: y = constant; break;
                case 7: y = r.below(2); break;
                default: y = 2.0 * r.unit() - 1.0; break;
            }
            x[o] = y;
        }
        if (k == 4 && base >= 0) x = cols[base];
        cols.push_back(x);
        for (int o = 0; o < nobs; ++o) {
            if (!obsSel[o]) continue;
            float f = static_cast<float>(cols[v][o]);
            if (k == 6 && r.chance(15)) f = special_value(r);
            if (kind != 6 && r.chance(1)) f = special_value(r);
            c.dat[o + nobs * v] = bits(f);
        }
    }
    return c;
}

void add_named(Rng& r, std::vector<Case>& out) {
    // The worked example of the header: variables 1 and 3 of four, observations 1, 3, 5 and 6.
    out.push_back(host_case(r, "worked example", 4, 6, {1, 2, 1, -1}, {1, 0, 1, 2, 1, 1},
                            {1, 2, 3, 4, 5, 6, 2, 1, 4, 3, 6, 5, 1, 3, 2, 5, 4, 7, 9, 8, 7, 1, 2, 3}));
    out.push_back(host_case(r, "two proportional variables", 2, 4, {1, 1}, {1, 1, 1, 1}, {1, 2, 3, 4, 2, 4, 6, 8}));
    out.push_back(host_case(r, "no variable selected", 3, 4, {0, 2, -1}, {1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3}));
    out.push_back(host_case(r, "NVAR zero", 0, 4, {}, {1, 1, 1, 1}, {}));
    out.push_back(host_case(r, "NVAR negative", -1, 4, {}, {1, 1, 1, 1}, {}));
    out.push_back(host_case(r, "one variable selected", 2, 3, {0, 1}, {1, 1, 1}, {9, 9, 9, 1, 2, 4}));
    out.push_back(host_case(r, "no observation selected, three variables", 3, 3, {1, 1, 1}, {0, 0, 0},
                            {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    out.push_back(host_case(r, "NOBS zero", 3, 0, {1, 1, 1}, {}, {}));
    out.push_back(host_case(r, "four variables, three observations", 4, 3, {1, 1, 1, 1}, {1, 1, 1},
                            {1, 2, 4, 3, 1, 2, 5, 5, 1, 0, 1, 7}));
    out.push_back(host_case(r, "constant variable 2.0", 2, 3, {1, 1}, {1, 1, 1}, {2, 2, 2, 1, 2, 4}));
    out.push_back(host_case(r, "constant variable 0.1", 2, 3, {1, 1}, {1, 1, 1}, {0.1f, 0.1f, 0.1f, 1, 2, 4}));
    std::vector<float> full(2000);
    for (int i = 0; i < 2000; ++i) full[i] = static_cast<float>((i * 7919) % 1000) / 997.0f - 0.5f;
    std::vector<int> tenOfTwenty(20, 0);
    for (int v = 0; v < 20; v += 2) tenOfTwenty[v] = 1;
    out.push_back(host_case(r, "ten of twenty variables, all hundred observations", 20, 100, tenOfTwenty,
                            std::vector<int>(100, 1), full));
    out.push_back(host_case(r, "ten variables, hundred observations", 10, 100, std::vector<int>(10, 1),
                            std::vector<int>(100, 1), full));

    // Beyond the limits: rejected without anything written to RES.
    out.push_back(host_case(r, "NVAR 21", 21, 10, std::vector<int>(20, 1), std::vector<int>(10, 1), full));
    out.push_back(host_case(r, "NVAR INT_MAX", INT_MAX, 10, std::vector<int>(20, 1), std::vector<int>(10, 1), full));
    out.push_back(host_case(r, "NVAR INT_MIN", INT_MIN, 10, std::vector<int>(20, 1), std::vector<int>(10, 1), full));
    out.push_back(host_case(r, "NOBS 101", 3, 101, {1, 1, 1}, std::vector<int>(100, 1), full));
    out.push_back(host_case(r, "NOBS INT_MAX", 3, INT_MAX, {1, 1, 1}, std::vector<int>(100, 1), full));
    out.push_back(host_case(r, "NOBS INT_MIN", 3, INT_MIN, {1, 1, 1}, std::vector<int>(100, 1), full));
    for (int n = 11; n <= 20; ++n) {
        std::vector<int> flags(20, 0);
        for (int v = 0; v < n; ++v) flags[(v * 7) % 20] = 1;
        out.push_back(host_case(r, "selected " + std::to_string(n) + " of twenty", 20, 100, flags,
                                std::vector<int>(100, 1), full));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_cases CASEFILE > TRANSCRIPT\n");
        return 2;
    }
    Rng r{20240611u};
    std::vector<Case> cases;
#ifdef TORVEX_HAVE_SHARED_CASES
    for (const torvex_test::AnalysisCase& a : torvex_test::analysis_cases())
        cases.push_back(host_case(r, std::string("table: ") + a.name, a.nvar, a.nobs, a.varFlags, a.obsFlags, a.dat));
#endif
    add_named(r, cases);
    for (int n = 0; n <= TORVEX_MAX_SEL; ++n)
        for (int i = 0; i < kRandomPerOrder; ++i) cases.push_back(random_case(r, n, i));

    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    tvx_header h;
    std::memcpy(h.magic, TVX_MAGIC, sizeof h.magic);
    h.count = static_cast<std::uint32_t>(cases.size());
    h.record_size = sizeof(tvx_case);
    std::fwrite(&h, sizeof h, 1, f);

    int bad = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        tvx_case rec;
        std::memset(&rec, 0, sizeof rec);
        std::snprintf(rec.name, sizeof rec.name, "%s", c.name.c_str());
        std::memcpy(rec.ictl_in, c.ictl, sizeof rec.ictl_in);
        std::memcpy(rec.res_in, c.res, sizeof rec.res_in);
        std::memcpy(rec.dat, c.dat, sizeof rec.dat);

        std::int32_t ictl[TVX_ICTL_WORDS];
        float res[TVX_RES_WORDS], dat[TVX_DAT_WORDS];
        std::memcpy(ictl, c.ictl, sizeof ictl);
        std::memcpy(res, c.res, sizeof res);
        std::memcpy(dat, c.dat, sizeof dat);
        std::printf("case %zu %s\n", i, rec.name);
        torvex(ictl, res, dat);
        if (std::memcmp(dat, c.dat, sizeof dat) != 0) {
            std::fprintf(stderr, "write_cases: case %zu (%s) wrote into DAT\n", i, rec.name);
            ++bad;
        }
        std::memcpy(rec.ictl_out, ictl, sizeof rec.ictl_out);
        std::memcpy(rec.res_out, res, sizeof rec.res_out);
        std::fwrite(&rec, sizeof rec, 1, f);
    }
    std::fflush(stdout);
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(stderr, "write_cases: %zu cases%s\n", cases.size(),
#ifdef TORVEX_HAVE_SHARED_CASES
                 " (with the shared table)"
#else
                 " (shared table not found)"
#endif
    );
    return bad ? 1 : 0;
}
