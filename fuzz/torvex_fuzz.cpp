// libFuzzer target: torvex(ICTL, RES, DAT) on arbitrary control words, flags and data bits.
//
// Input layout (see fuzz_common.h for value bytes):
//   byte 0      mode: bit 0 NVAR raw, bit 1 NOBS raw, bit 2 flags raw,
//               bits 3-4 the status word preset: 0, 2, -1 or 0x5EED5EED
//   NVAR        raw: 4 bytes little-endian; else 1 byte b: b % 26 - 3      (-3..22)
//   NOBS        raw: 4 bytes little-endian; else 1 byte b: b % 108 - 3     (-3..104)
//   flags       20 variable flags, then 100 observation flags, at ICTL 10..129.
//               raw: 4 bytes each; else 1 byte each: odd b selects (1), even b gives
//               kNotOne[(b / 2) % 16], a value other than 1
//   values      DAT positions 0 .. NVAR*NOBS-1 in storage order, when 1 <= NVAR <= 20 and
//               1 <= NOBS <= 100; the rest of DAT holds garbage (signalling NaNs)
//
// The blocks are exactly 130 integers, 240 values and 2000 values. Everything the call may
// neither read nor write is poisoned: ICTL 3..9 and the flags not in use (all of them when
// the call is refused), every RES position outside the table for n, and every DAT position
// that is not a selected value (all of DAT when the call is refused). RES is filled with a
// signalling NaN, which no store of the library can produce (its stores round doubles to
// float, which quiets every NaN), so "written" and "not written" can be told apart exactly.
//
// Properties checked on every input:
//   - no access outside the allowed positions (AddressSanitizer), no undefined behaviour;
//   - the status is 0 or 2, and exactly the one the flags imply;
//   - RES: every position of the table for n written on status 0, positions 0 and 10 on
//     status 2 with n = 1, nothing else ever; ICTL changes at position 2 only; DAT unchanged;
//   - the error record on standard output exactly when fewer than 2 variables are selected
//     (none for refused calls: NVAR > 20, NOBS > 100, more than 10 variables);
//   - a second call with identical input (blocks at another address) gives identical bits;
//   - the moments on the two-lane path (the one of processors without four-lane vectors, which
//     torvex does not take on this machine when it has them) read and write within the same
//     bounds and give the same means and variances, bit for bit.
#include "fuzz_common.h"
#include "moments.h"
#include "storage.h"
#include "torvex.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

using namespace torvex_fuzz;

namespace {

constexpr int kIctl = TORVEX_ICTL_SIZE, kRes = TORVEX_RES_SIZE, kDat = TORVEX_DAT_SIZE;
constexpr std::uint32_t kResSentinel = 0x7fa5a5a5U;  // signalling NaN
constexpr std::uint32_t kDatGarbage = 0x7f80dead;    // signalling NaN
constexpr std::int32_t kIctlGarbage = 0x5a5a5a5a;

const std::int32_t kNotOne[16] = {0, 2, -1, INT_MIN, INT_MAX, 0x101, 0x10001, 0x1000001, -2, 3,
                                  0x7ffffffe, 100, static_cast<std::int32_t>(0x80000001U), 65, -65535, 257};
const std::int32_t kStatusPreset[4] = {0, 2, -1, 0x5eed5eed};

struct Case {
    std::int32_t ictl[kIctl];
    float dat[kDat];
};

struct Expect {
    bool ictl_read[kIctl];    // positions the call may read (besides writing position 2)
    bool res_write[kRes];     // positions the call writes, and must
    bool dat_read[kDat];      // positions the call may read
    bool dat_read_any;
    bool record;  // the error record is written: the solver runs with n < 2
    int n;
    int status;
};

void decode(const std::uint8_t* data, std::size_t size, Case& c) {
    Reader r(data, size);
    const std::uint8_t mode = r.byte();
    for (int i = 0; i < kIctl; ++i) c.ictl[i] = kIctlGarbage;
    const int nvar = (mode & 1) ? r.i32() : r.byte() % 26 - 3;
    const int nobs = (mode & 2) ? r.i32() : r.byte() % 108 - 3;
    c.ictl[0] = nvar;
    c.ictl[1] = nobs;
    c.ictl[2] = kStatusPreset[(mode >> 3) & 3];
    for (int i = TORVEX_ICTL_VARFLAG; i < kIctl; ++i) {
        if (mode & 4) {
            c.ictl[i] = r.i32();
        } else {
            const std::uint8_t b = r.byte();
            c.ictl[i] = (b & 1) ? 1 : kNotOne[(b >> 1) % 16];
        }
    }
    for (int k = 0; k < kDat; ++k) c.dat[k] = from_bits32(kDatGarbage);
    if (nvar >= 1 && nvar <= TORVEX_MAX_VAR && nobs >= 1 && nobs <= TORVEX_MAX_OBS)
        for (int k = 0; k < nvar * nobs; ++k) c.dat[k] = read_float(r, static_cast<std::size_t>(k));
}

FUZZ_PLAIN void expect(const Case& c, Expect& e) {
    std::memset(&e, 0, sizeof e);
    const int nvar = c.ictl[0], nobs = c.ictl[1];
    e.ictl_read[0] = e.ictl_read[1] = true;
    e.status = TORVEX_REJECTED;
    if (nvar > TORVEX_MAX_VAR || nobs > TORVEX_MAX_OBS) return;  // refused: nothing else read
    int n = 0, m = 0;
    for (int v = 1; v <= nvar; ++v) {
        e.ictl_read[TORVEX_ICTL_VARFLAG + v - 1] = true;
        if (c.ictl[TORVEX_ICTL_VARFLAG + v - 1] == 1) ++n;
    }
    for (int o = 1; o <= nobs; ++o) {
        e.ictl_read[TORVEX_ICTL_OBSFLAG + o - 1] = true;
        if (c.ictl[TORVEX_ICTL_OBSFLAG + o - 1] == 1) ++m;
    }
    e.n = n;
    if (n > TORVEX_MAX_SEL) return;  // flags read, no data
    e.record = n < 2;
    for (int v = 1; v <= nvar; ++v) {
        if (c.ictl[TORVEX_ICTL_VARFLAG + v - 1] != 1) continue;
        for (int o = 1; o <= nobs; ++o)
            if (c.ictl[TORVEX_ICTL_OBSFLAG + o - 1] == 1) e.dat_read[(o - 1) + nobs * (v - 1)] = e.dat_read_any = true;
    }
    for (int p = 0; p < n; ++p) e.res_write[TORVEX_RES_MEAN + p] = e.res_write[TORVEX_RES_VAR + p] = true;
    if (n < 2) return;
    e.status = TORVEX_OK;
    for (int k = 0; k < n; ++k) e.res_write[TORVEX_RES_EIGVAL + k] = e.res_write[TORVEX_RES_PROP + k] = true;
    for (int k = 0; k < n * n; ++k) e.res_write[TORVEX_RES_LOAD + k] = e.res_write[TORVEX_RES_VEC + k] = true;
}

// The host's three blocks, allocated to their exact sizes at an offset of 0 or 4 bytes from a
// multiple of 8 (the allocator returns multiples of 8; the 4 bytes in front stay unused).
struct Blocks {
    char* raw[3];
    std::int32_t* ictl;
    float* res;
    float* dat;
    explicit Blocks(int shift) {
        raw[0] = static_cast<char*>(std::malloc(shift + sizeof(std::int32_t) * kIctl));
        raw[1] = static_cast<char*>(std::malloc(shift + sizeof(float) * kRes));
        raw[2] = static_cast<char*>(std::malloc(shift + sizeof(float) * kDat));
        ictl = reinterpret_cast<std::int32_t*>(raw[0] + shift);
        res = reinterpret_cast<float*>(raw[1] + shift);
        dat = reinterpret_cast<float*>(raw[2] + shift);
    }
};

Blocks& blocks(int which) {
    static Blocks b0(0), b4(4);
    return which == 1 ? b4 : b0;
}

// TORVEX_FUZZ_SELF_CHECK=1 (the corpus replay sets it): also check, for every input, that each
// position the call must not touch was poisoned in one of the two runs. Off while fuzzing, for
// speed: it depends on the positions alone, which the replayed corpus covers.
bool g_self_check = false;

struct Outcome {
    std::int32_t status;
    std::uint32_t res[kRes];
};

// forbidden_*: positions that must be neither read nor written; *_hit: set where the element
// was poisoned in this run, to check that the two runs together poisoned every one of them.
FUZZ_PLAIN void run(int which, const Case& c, const Expect& e, Outcome& out, bool* ictl_hit, bool* res_hit, bool* dat_hit) {
    Blocks& b = blocks(which);
    unpoison(b.ictl, sizeof(std::int32_t) * kIctl);
    unpoison(b.res, sizeof(float) * kRes);
    unpoison(b.dat, sizeof(float) * kDat);
    std::memcpy(b.ictl, c.ictl, sizeof c.ictl);
    std::memcpy(b.dat, c.dat, sizeof c.dat);
    const float sentinel = from_bits32(kResSentinel);
    for (int k = 0; k < kRes; ++k) b.res[k] = sentinel;

    bool ictl_forbidden[kIctl], res_forbidden[kRes], dat_forbidden[kDat];
    for (int k = 0; k < kIctl; ++k) ictl_forbidden[k] = !e.ictl_read[k] && k != TORVEX_ICTL_STATUS;
    for (int k = 0; k < kRes; ++k) res_forbidden[k] = !e.res_write[k];
    for (int k = 0; k < kDat; ++k) dat_forbidden[k] = !e.dat_read[k];
    poison_runs(b.ictl, sizeof(std::int32_t), ictl_forbidden, kIctl);
    poison_runs(b.res, sizeof(float), res_forbidden, kRes);
    poison_runs(b.dat, sizeof(float), dat_forbidden, kDat);
    if (g_self_check) {
        for (int k = 0; k < kIctl; ++k) ictl_hit[k] = ictl_hit[k] || (ictl_forbidden[k] && is_poisoned(b.ictl + k));
        for (int k = 0; k < kRes; ++k) res_hit[k] = res_hit[k] || (res_forbidden[k] && is_poisoned(b.res + k));
        for (int k = 0; k < kDat; ++k) dat_hit[k] = dat_hit[k] || (dat_forbidden[k] && is_poisoned(b.dat + k));
    }

    if (which < 2) {
        stdout_rewind();
        torvex(b.ictl, b.res, b.dat);
        // the record exactly when the solver is called with fewer than 2 variables
        FUZZ_CHECK_RECORD(e.record, e.n, e.n, e.n, torvex_internal::kLd);
    } else if (e.status == TORVEX_OK || e.res_write[TORVEX_RES_MEAN] || e.dat_read_any) {
        // the moments alone, two lanes: what torvex does before the solver, on the same blocks
        static torvex_internal::Storage w;
        int n = 0, m = 0;
        torvex_internal::read_flags(b.ictl, b.ictl[0], b.ictl[1], w, &n, &m);
        torvex_internal::moments_path(b.dat, b.ictl[0], b.ictl[1], n, m, w, b.res, false);
        b.ictl[TORVEX_ICTL_STATUS] = e.status;
    } else {
        b.ictl[TORVEX_ICTL_STATUS] = e.status;  // nothing to compute
    }

    unpoison(b.ictl, sizeof(std::int32_t) * kIctl);
    unpoison(b.res, sizeof(float) * kRes);
    unpoison(b.dat, sizeof(float) * kDat);

    out.status = b.ictl[TORVEX_ICTL_STATUS];
    FUZZ_CHECK(out.status == TORVEX_OK || out.status == TORVEX_REJECTED, "status %d", out.status);
    FUZZ_CHECK(out.status == e.status, "status %d, the flags imply %d (NVAR %d, NOBS %d)", out.status, e.status,
               c.ictl[0], c.ictl[1]);
    for (int k = 0; k < kIctl; ++k)
        FUZZ_CHECK(k == TORVEX_ICTL_STATUS || b.ictl[k] == c.ictl[k], "ICTL position %d changed", k);
    FUZZ_CHECK(std::memcmp(b.dat, c.dat, sizeof c.dat) == 0, "DAT changed");
    for (int k = 0; k < kRes; ++k) {
        out.res[k] = bits(b.res[k]);
        if (which == 2) {  // means and variances only
            const bool mv = e.res_write[k] && k < TORVEX_RES_EIGVAL;
            FUZZ_CHECK(mv == (out.res[k] != kResSentinel), "two-lane moments: RES position %d", k);
            continue;
        }
        if (e.res_write[k])
            FUZZ_CHECK(out.res[k] != kResSentinel, "RES position %d not written (status %d)", k, out.status);
        else
            FUZZ_CHECK(out.res[k] == kResSentinel, "RES position %d written (status %d)", k, out.status);
    }
}

FUZZ_PLAIN void run_twice(const Case& c, const Expect& e) {
    static Outcome first, second, narrow;
    bool ictl_hit[kIctl] = {}, res_hit[kRes] = {}, dat_hit[kDat] = {};
    run(0, c, e, first, ictl_hit, res_hit, dat_hit);
    run(1, c, e, second, ictl_hit, res_hit, dat_hit);
    static bool unused[kDat];
    run(2, c, e, narrow, unused, unused, unused);
    for (int k = 0; k < TORVEX_RES_EIGVAL; ++k)
        FUZZ_CHECK(narrow.res[k] == first.res[k], "two-lane moments: RES position %d: 0x%08x, torvex 0x%08x", k,
                   narrow.res[k], first.res[k]);

    FUZZ_CHECK(first.status == second.status, "status %d, then %d", first.status, second.status);
    for (int k = 0; k < kRes; ++k)
        FUZZ_CHECK(first.res[k] == second.res[k], "RES position %d: 0x%08x, then 0x%08x", k, first.res[k],
                   second.res[k]);
#ifdef TORVEX_FUZZ_ASAN
    if (g_self_check) {  // the harness: each forbidden position was poisoned in one of the runs
        for (int k = 0; k < kIctl; ++k)
            FUZZ_CHECK(ictl_hit[k] || e.ictl_read[k] || k == TORVEX_ICTL_STATUS, "ICTL %d never poisoned", k);
        for (int k = 0; k < kRes; ++k) FUZZ_CHECK(res_hit[k] || e.res_write[k], "RES %d never poisoned", k);
        for (int k = 0; k < kDat; ++k) FUZZ_CHECK(dat_hit[k] || e.dat_read[k], "DAT %d never poisoned", k);
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    capture_stdout();  // the error record is checked, and kept off the terminal
    const char* check = std::getenv("TORVEX_FUZZ_SELF_CHECK");
    g_self_check = check && std::strcmp(check, "1") == 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Case c;
    static Expect e;
    decode(data, size, c);
    expect(c, e);

    run_twice(c, e);
    return 0;
}
