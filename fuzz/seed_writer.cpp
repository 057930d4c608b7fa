// Writes the corpus of seeds of the fuzz targets: the cases of the test tables and the degenerate
// inputs, encoded as fuzz_common.h and the targets describe.
//   seed_writer DIR [TOOL-CASES]   writes DIR/torvex/seed-*, DIR/eigrs/seed-* and DIR/csv/seed-*;
//                                  TOOL-CASES (tests/tool/malformed_inputs.txt) adds the inputs
//                                  of the tool's cases as CSV seeds
#include "fuzz_common.h"

#include <cerrno>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace torvex_fuzz;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte first, the order in which Reader::u32 reads a value back (byte i is
// shifted left by 8*i).
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Low word first, then high word, matching Reader::u64, which reads the low u32 before the high
// one.
void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

// Inverse of read_float. An integer from -96 to 95 becomes the single byte x+96, which is at most
// 0xBF (for example -3 becomes 93). Negative zero is kept out because byte 96 decodes to +0.0, so
// it falls through to its entry in the special table. NaN fails the range test and goes on to the
// table search.
void put_float(Bytes& b, float x) {
    if (x >= -96 && x <= 95 && x == std::floor(x) && !(x == 0 && std::signbit(x))) {
        b.push_back(static_cast<std::uint8_t>(static_cast<int>(x) + 96));
        return;
    }
    // The special table is searched by bit pattern, not ==, so a NaN matches only the entry with
    // the same payload and sign, and 0.0 and -0.0 stay distinct.
    for (int i = 0; i < kSpecials; ++i)
        if (bits(special_float(i)) == bits(x)) {
            b.push_back(static_cast<std::uint8_t>(0xC0 + i));
            return;
        }
    // Any lead byte from 0xE0 up means raw bits. The writer always uses 0xE0, followed by the four
    // little-endian bytes.
    b.push_back(0xE0);
    put32(b, bits(x));
}
// Same scheme as put_float for a double: an integer byte, then a search of the special table by
// bits, and only then 0xE0 with eight raw bytes.
void put_double(Bytes& b, double x) {
    if (x >= -96 && x <= 95 && x == std::floor(x) && !(x == 0 && std::signbit(x))) {
        b.push_back(static_cast<std::uint8_t>(static_cast<int>(x) + 96));
        return;
    }
    for (int i = 0; i < kSpecials; ++i)
        if (bits(special_double(i)) == bits(x)) {
            b.push_back(static_cast<std::uint8_t>(0xC0 + i));
            return;
        }
    b.push_back(0xE0);
    put64(b, bits(x));
}

// Set by main before any seed is written; every path is built from it.
std::string g_dir;

// Writes DIR/target/seed-name, replacing any existing file. A failed open, short write or failed
// close ends the program with status 1. The directories must already exist, which main ensures.
void write(const char* target, const std::string& name, const Bytes& b) {
    const std::string path = g_dir + "/" + target + "/seed-" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "seed_writer: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// ---- torvex ------------------------------------------------------------------------------------

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct TorvexSeed {
    int nvar, nobs;
    std::vector<std::int32_t> var_flags, obs_flags;  // missing ones: stray 1s (must not be read)
    std::vector<float> dat;                          // positions 0..; missing ones: filler
    // Shifted into bits 3 and up of the header byte, so indexes 0..3 occupy bits 3 and 4.
    int status_preset = 0;                           // index 0..3: 0, 2, -1, 0x5EED5EED
};

// The layout is a header byte (bit 0 nvar raw, bit 1 nobs raw, bit 2 flags raw, bits 3 and up
// status_preset), then nvar and nobs, then all 120 flags, then the dat values written by
// put_float.
Bytes encode(const TorvexSeed& s) {
    // Slots 0..19 hold variable flags and 20..119 observation flags. Every slot starts at 1, so
    // any slot the seed does not set is a stray 1.
    std::vector<std::int32_t> flags(120, 1);
    for (std::size_t v = 0; v < s.var_flags.size(); ++v) flags[v] = s.var_flags[v];
    for (std::size_t o = 0; o < s.obs_flags.size(); ++o) flags[20 + o] = s.obs_flags[o];
    // A flag equal to not_one[i] is written as the even byte 2*i. A flag of 1 is written as byte
    // 1.
    const std::int32_t not_one[16] = {0, 2, -1, INT_MIN, INT_MAX, 0x101, 0x10001, 0x1000001, -2, 3,
                                      0x7ffffffe, 100, static_cast<std::int32_t>(0x80000001U), 65, -65535, 257};
    bool flags_raw = false;
    std::vector<std::uint8_t> flag_bytes;
    for (std::int32_t f : flags) {
        // A flag that is neither 1 nor in not_one keeps code -1 and switches all 120 flags to raw
        // form. The -1 bytes stored in flag_bytes are then never written.
        int code = -1;
        if (f == 1) code = 1;
        for (int i = 0; i < 16 && code < 0; ++i)
            if (not_one[i] == f) code = 2 * i;
        if (code < 0) flags_raw = true;
        flag_bytes.push_back(static_cast<std::uint8_t>(code));
    }
    // Values in the compact range take one byte offset by 3: nvar 21 becomes 24 and nobs 104
    // becomes 107. Values outside it, such as nvar -5 or nobs 101, take four raw bytes.
    const bool nvar_raw = s.nvar < -3 || s.nvar > 22, nobs_raw = s.nobs < -3 || s.nobs > 104;
    Bytes b;
    b.push_back(static_cast<std::uint8_t>((nvar_raw ? 1 : 0) | (nobs_raw ? 2 : 0) | (flags_raw ? 4 : 0) |
                                          (s.status_preset << 3)));
    if (nvar_raw) put32(b, static_cast<std::uint32_t>(s.nvar));
    else b.push_back(static_cast<std::uint8_t>(s.nvar + 3));
    if (nobs_raw) put32(b, static_cast<std::uint32_t>(s.nobs));
    else b.push_back(static_cast<std::uint8_t>(s.nobs + 3));
    // The flags are all in one form: either 120 single codes or 120 raw words.
    for (std::size_t i = 0; i < flags.size(); ++i) {
        if (flags_raw) put32(b, static_cast<std::uint32_t>(flags[i]));
        else b.push_back(flag_bytes[i]);
    }
    // dat may hold fewer than nvar*nobs values. The target's reader fills the rest.
    for (float x : s.dat) put_float(b, x);
    return b;
}

// nvar variables of nobs observations, the given ones flagged (1-based lists), data by (v, o)
TorvexSeed block(int nvar, int nobs, std::initializer_list<int> vars, std::initializer_list<int> obs,
                 float (*value)(int v, int o)) {
    // Both flag lists start at 0, so only the listed indices are 1. Data are stored column by
    // column, with the observation varying fastest, and only for shapes with nvar in 1..20 and
    // nobs in 1..100. For example, with nobs 5, the value at v=2, o=3 goes to position 7. Other
    // shapes, such as nobs -7 or nvar 21, get no data.
    TorvexSeed s{nvar, nobs, std::vector<std::int32_t>(20, 0), std::vector<std::int32_t>(100, 0), {}};
    for (int v : vars) s.var_flags[v - 1] = 1;
    for (int o : obs) s.obs_flags[o - 1] = 1;
    if (nvar >= 1 && nvar <= 20 && nobs >= 1 && nobs <= 100) {
        s.dat.resize(static_cast<std::size_t>(nvar) * nobs);
        for (int v = 1; v <= nvar; ++v)
            for (int o = 1; o <= nobs; ++o) s.dat[(o - 1) + nobs * (v - 1)] = value(v, o);
    }
    return s;
}
std::vector<int> upto(int k) {
    std::vector<int> r;
    for (int i = 1; i <= k; ++i) r.push_back(i);
    return r;
}
// The loops stop at 20 variables and 100 observations, the sizes of the flag lists. This is why
// nobs-101-refused flags only 100 observations.
TorvexSeed all_flagged(int nvar, int nobs, int nsel, int msel, float (*value)(int v, int o)) {
    TorvexSeed s = block(nvar, nobs, {}, {}, value);
    for (int v = 1; v <= nsel && v <= 20; ++v) s.var_flags[v - 1] = 1;
    for (int o = 1; o <= msel && o <= 100; ++o) s.obs_flags[o - 1] = 1;
    return s;
}

// For v=1, o=1: (37+11)%23 = 2, so the result is 2-11+0.25 = -8.75. The integer part stays in
// -11..11.
float mixed(int v, int o) { return static_cast<float>(((v * 37 + o * 11) % 23) - 11) + 0.25f * static_cast<float>(v); }

void torvex_seeds() {
    {  // worked example
        // Only four variable flags and six observation flags are given. The 94 observation slots
        // after them keep encode's default 1.
        TorvexSeed s{4, 6, {1, 2, 1, -1}, {1, 0, 1, 2, 1, 1}, {}};
        // One row per variable, six observations each, pushed in the same column-by-column order
        // that block uses.
        const float cols[4][6] = {{1, 2, 3, 4, 5, 6}, {2, 1, 4, 3, 6, 5}, {1, 3, 2, 5, 4, 7}, {9, 8, 7, 1, 2, 3}};
        for (int v = 0; v < 4; ++v)
            for (int o = 0; o < 6; ++o) s.dat.push_back(cols[v][o]);
        // Padding with zeros stops encode from leaving 1s in variable slots 4..19. The stray-flags
        // seed below sets those 1s on purpose.
        s.var_flags.resize(20, 0);
        write("torvex", "worked-example", encode(s));
        s.status_preset = 3;
        for (int v = 4; v < 20; ++v) s.var_flags[v] = 1;  // stray 1s beyond NVAR
        write("torvex", "worked-example-stray-flags", encode(s));
        // dat[1] is variable 1, observation 2, whose observation flag is 0. dat[19] is variable 4,
        // observation 2.
        s.dat[1] = kNaN;   // an unselected value
        s.dat[19] = kInf;  // unselected variable 4
        write("torvex", "worked-example-nan-unselected", encode(s));
    }
    {  // two proportional variables: eigenvalues 2 and 0
        // The second column is exactly twice the first.
        TorvexSeed s{2, 4, {1, 1}, {1, 1, 1, 1}, {1, 2, 3, 4, 2, 4, 6, 8}};
        write("torvex", "two-proportional", encode(s));
    }
    write("torvex", "n0-flags-zero", encode(block(3, 5, {}, {1, 2, 3, 4, 5}, mixed)));
    write("torvex", "n0-nvar-zero", encode(block(0, 5, {}, {1, 2, 3}, mixed)));
    write("torvex", "n1", encode(block(3, 5, {2}, {1, 2, 3, 4, 5}, mixed)));
    // The lambda is called at once so that status_preset can be set before the seed is encoded.
    write("torvex", "n1-status-preset", [] { auto s = block(3, 5, {3}, {2, 4}, mixed); s.status_preset = 2; return encode(s); }());
    write("torvex", "n10-m100", encode(all_flagged(10, 100, 10, 100, mixed)));
    write("torvex", "n10-of-20-m0", encode(block(20, 100, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}, {}, mixed)));
    {
        auto s = block(20, 100, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}, {}, mixed);
        for (int o = 0; o < 100; ++o) s.obs_flags[o] = 1;
        write("torvex", "n10-of-20-m100-all", encode(s));
    }
    write("torvex", "n11-refused", encode(all_flagged(12, 8, 11, 8, mixed)));
    write("torvex", "n20-refused", encode(all_flagged(20, 100, 20, 100, mixed)));
    {
        // Thirty values (k*7)%11, all integers from 0 to 10, so each takes one byte.
        TorvexSeed s{5, 6, {2, -1, 1, 1, 1}, {1, 2, -1, 1, 1, 1}, {}};
        s.dat.resize(30);
        for (int k = 0; k < 30; ++k) s.dat[k] = static_cast<float>((k * 7) % 11);
        write("torvex", "flags-2-and-minus1", encode(s));
    }
    write("torvex", "m0-obs-flags-zero", encode(block(3, 6, {1, 2, 3}, {}, mixed)));
    write("torvex", "m0-nobs-zero", encode(block(3, 0, {1, 2, 3}, {}, mixed)));
    // nobs -7 lies below the compact range, so it is written raw. Since nobs is not positive,
    // block leaves dat empty.
    write("torvex", "m0-nobs-negative", encode(block(3, -7, {1, 2, 3}, {}, mixed)));
    write("torvex", "m1", encode(block(3, 6, {1, 2, 3}, {4}, mixed)));
    write("torvex", "four-vars-three-obs", encode(block(4, 3, {1, 2, 3, 4}, {1, 2, 3}, mixed)));
    write("torvex", "constant-variable", encode(block(3, 5, {1, 2, 3}, {1, 2, 3, 4, 5}, [](int v, int o) {
              return v == 2 ? 2.0f : static_cast<float>(o * v % 7);
          })));
    write("torvex", "constant-variable-tenth", encode(block(3, 7, {1, 2, 3}, {1, 2, 3, 4, 5, 6, 7}, [](int v, int o) {
              return v == 1 ? 0.1f : static_cast<float>(o * v % 5);
          })));
    write("torvex", "all-constant", encode(block(4, 5, {1, 2, 3, 4}, {1, 2, 3, 4, 5}, [](int v, int) {
              return static_cast<float>(v);
          })));
    write("torvex", "nan-selected", encode(block(3, 5, {1, 2, 3}, {1, 2, 3, 4, 5}, [](int v, int o) {
              return v == 2 && o == 3 ? kNaN : mixed(v, o);
          })));
    write("torvex", "inf-selected", encode(block(3, 5, {1, 2, 3}, {1, 2, 3, 4, 5}, [](int v, int o) {
              return v == 1 && o == 1 ? kInf : mixed(v, o);
          })));
    write("torvex", "minus-inf-and-nan", encode(block(4, 6, {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, [](int v, int o) {
              return o == v ? -kInf : o == 6 - v ? kNaN : mixed(v, o);
          })));
    write("torvex", "nan-payloads", encode(block(4, 6, {1, 2, 3, 4}, {1, 2, 3, 4, 5, 6}, [](int v, int o) {
              const std::uint32_t nans[4] = {0xffc00000U, 0x7fc00123U, 0xff800001U, 0x7f800fffU};
              return v >= 2 && o >= v ? from_bits32(nans[(o + v) % 4]) : mixed(v, o);
          })));
    write("torvex", "denormals", encode(block(3, 5, {1, 2, 3}, {1, 2, 3, 4, 5}, [](int v, int o) {
              // Bit patterns 6..20 have a zero exponent field, so every value is a denormal.
              return from_bits32(static_cast<std::uint32_t>(v * 5 + o));  // smallest denormals
          })));
    write("torvex", "denormal-and-normal", encode(block(3, 5, {1, 2, 3}, {1, 2, 3, 4, 5}, [](int v, int o) {
              // Variable 1 takes bit patterns 0x7ffffe down to 0x7ffffa, the largest denormals.
              return v == 1 ? from_bits32(static_cast<std::uint32_t>(0x7fffff - o)) : mixed(v, o);
          })));
    write("torvex", "plus-minus-3.4e38", encode(block(3, 5, {1, 2, 3}, {1, 2, 3, 4, 5}, [](int v, int o) {
              // The sign alternates with v+o, and observation 3 holds half of 3.4e38.
              return ((v + o) % 2 ? 3.4e38f : -3.4e38f) * (o == 3 ? 0.5f : 1.0f);
          })));
    write("torvex", "flt-max-all", encode(block(2, 3, {1, 2}, {1, 2, 3}, [](int, int) { return FLT_MAX; })));
    write("torvex", "huge-mean-small-spread", encode(block(3, 8, {1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8}, [](int v, int o) {
              // Values near 1e7, below 2^24 = 16777216, so the small integer offsets are exact in
              // float.
              return 1e7f + static_cast<float>(o % 3) + static_cast<float>(v);
          })));
    write("torvex", "nvar-21-refused", encode(all_flagged(21, 5, 3, 5, mixed)));
    write("torvex", "nobs-101-refused", encode(all_flagged(3, 101, 3, 100, mixed)));
    write("torvex", "nvar-intmin", encode(all_flagged(INT_MIN, 5, 3, 5, mixed)));
    write("torvex", "nvar-intmax", encode(all_flagged(INT_MAX, 5, 3, 5, mixed)));
    write("torvex", "nobs-intmin", encode(all_flagged(3, INT_MIN, 3, 5, mixed)));
    write("torvex", "nvar-negative", encode(all_flagged(-5, 5, 3, 5, mixed)));
    {
        auto s = all_flagged(4, 5, 4, 5, mixed);
        // 0x101, INT_MIN and 0x10001 are in the not_one table, but 7 is not, so encode writes
        // every flag raw.
        s.var_flags = {1, 0x101, INT_MIN, 1};
        s.var_flags.resize(20, 0);
        s.obs_flags[1] = 0x10001;
        s.obs_flags[2] = 7;  // not in the byte table: raw flags
        write("torvex", "flags-raw", encode(s));
    }
}

// ---- EIGRS ---------------------------------------------------------------------------------------

struct EigrsSeed {
    int N, LDA, M, MV;
    double EPS;
    std::vector<double> lower;  // A(j..N, j), j = 1..N; missing ones: filler
};

// Returns INT_MAX for INT_MIN because negating INT_MIN would overflow.
int iabs_capped(int x) { return x == INT_MIN ? INT_MAX : x < 0 ? -x : x; }

// A mode byte comes first, with bit 1 for N raw, 2 for LDA raw, 4 for M raw, 8 for MV raw and 16
// for EPS raw. It is known only after every field is coded, so the fields are built in head and
// the mode byte is put in front at the end.
Bytes encode(const EigrsSeed& s) {
    const std::int32_t lda_other[16] = {0, -1, INT_MIN, INT_MAX, 65, 256, 257, 1 << 16, 1 << 20, 1 << 24,
                                        INT_MAX - 1, 1 << 30, 3, 2, 1, -2};
    const double eps[16] = {1e-7, 0.0, -0.0, -5.0, 1e-16, 1e-3, 0.5, 1.0, from_bits64(0x7ff8000000000000ULL),
                            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            4.9406564584124654e-324, 1e300, -1e-7, DBL_EPSILON, from_bits64(0xfff8000000000000ULL)};
    Bytes head;
    int mode = 0;
    // N
    if (s.N >= -3 && s.N <= 12) head.push_back(static_cast<std::uint8_t>(s.N + 3));
    else if (s.N >= 13 && s.N <= 28) head.push_back(static_cast<std::uint8_t>(0xF0 + (s.N - 13)));
    else { mode |= 1; put32(head, static_cast<std::uint32_t>(s.N)); }
    // LDA
    {
        // LDA is coded relative to N. d = LDA-N+2 in 0..7 covers LDA from N-2 to N+5 (for example
        // N=6, LDA=11 gives byte 7). The difference is taken in 64 bits so that INT_MIN or INT_MAX
        // cannot overflow.
        const std::int64_t d = static_cast<std::int64_t>(s.LDA) - s.N + 2;
        int code = -1;
        if (d >= 0 && d <= 7 && static_cast<std::int64_t>(s.N) + d - 2 == s.LDA) code = static_cast<int>(d);
        // Outside that window, LDA may still match an entry of lda_other, coded as 0xF0+i.
        // Anything else is written raw.
        for (int i = 0; i < 16 && code < 0; ++i)
            if (lda_other[i] == s.LDA) code = 0xF0 + i;
        if (code >= 0) head.push_back(static_cast<std::uint8_t>(code));
        else { mode |= 2; put32(head, static_cast<std::uint32_t>(s.LDA)); }
    }
    // The value is written as one byte, magnitude plus 0x80 for a negative sign, when the
    // magnitude is below both 128 and cap = clamp(bound, 0, 100)+2. For example, M=-4 with N=3
    // gives cap 5 and byte 0x84, while M=-40 with N=40 gives cap 42 and byte 0xA8. INT_MIN is
    // always raw.
    const auto relative = [&head, &mode](int value, std::int64_t bound, int bit) {
        const std::int64_t cap = (bound < 0 ? 0 : bound > 100 ? 100 : bound) + 2;
        const int mag = iabs_capped(value);
        if (value != INT_MIN && mag < cap && mag < 128) {
            head.push_back(static_cast<std::uint8_t>(mag | (value < 0 ? 0x80 : 0)));
        } else {
            mode |= bit;
            put32(head, static_cast<std::uint32_t>(value));
        }
    };
    relative(s.M, s.N, 4);
    // The bound for MV is |M|, computed in 64 bits so that M = INT_MIN does not overflow. For
    // example, M=4, MV=2 gives cap 6 and byte 2.
    relative(s.MV, s.M < 0 ? -static_cast<std::int64_t>(s.M) : s.M, 8);
    {
        // EPS is matched by bit pattern, which keeps 0.0 and -0.0 and the two NaN signs apart. An
        // unlisted EPS costs eight raw bytes and sets bit 16.
        int code = -1;
        for (int i = 0; i < 16 && code < 0; ++i)
            if (bits(eps[i]) == bits(s.EPS)) code = i;
        if (code >= 0) head.push_back(static_cast<std::uint8_t>(code));
        else { mode |= 16; put64(head, bits(s.EPS)); }
    }
    // The mode byte goes first, followed by the coded fields.
    Bytes b{static_cast<std::uint8_t>(mode)};
    b.insert(b.end(), head.begin(), head.end());
    for (double x : s.lower) put_double(b, x);
    return b;
}

// full symmetric matrix given by rows, lower triangle taken column by column
std::vector<double> lower_of(std::initializer_list<std::initializer_list<double>> rows) {
    // The lower triangle is read column by column: for order 3 the output is a00, a10, a20, a11,
    // a21, a22. Entries above the diagonal are never read, so each row needs only as many entries
    // as its index plus one.
    std::vector<std::vector<double>> a;
    for (auto r : rows) a.emplace_back(r);
    std::vector<double> out;
    const std::size_t n = a.size();
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = j; i < n; ++i) out.push_back(a[i][j]);
    return out;
}
// Same order as lower_of, with 1-based indices and i >= j.
std::vector<double> lower_fn(int n, double (*f)(int i, int j)) {
    std::vector<double> out;
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) out.push_back(f(i, j));
    return out;
}

// With an empty lower, every matrix value comes from the target's filler. The rejected and
// large-order seeds rely on this.
void eigrs(const std::string& name, int N, int LDA, int M, int MV, double EPS, std::vector<double> lower = {}) {
    write("eigrs", name, encode(EigrsSeed{N, LDA, M, MV, EPS, std::move(lower)}));
}

const double dNaN = std::numeric_limits<double>::quiet_NaN();
const double dInf = std::numeric_limits<double>::infinity();

void eigrs_seeds() {
    // rejected arguments
    eigrs("reject-m0", 3, 3, 0, 0, 1e-7);
    eigrs("reject-lda-below-n", 3, 2, 3, 3, 1e-7);
    eigrs("reject-n1", 1, 1, 1, 1, 1e-7);
    eigrs("reject-n-negative", -1, 3, -1, 0, 1e-7);
    eigrs("reject-m-minus4-n3", 3, 3, -4, 0, 1e-7);
    eigrs("reject-mv-above-m", 3, 3, 2, -3, 1e-7);
    eigrs("reject-eps-negative", 3, 2, 3, 3, -5.0);
    eigrs("reject-m-intmin", 3, 3, INT_MIN, 0, 1e-7);
    eigrs("reject-mv-intmin", 3, 3, 3, INT_MIN, 1e-7);
    eigrs("reject-lda-intmin", 3, INT_MIN, 3, 3, 1e-7);
    eigrs("reject-all-intmin", INT_MIN, INT_MIN, INT_MIN, INT_MIN, 1e-7);
    eigrs("reject-n-intmax", INT_MAX, 3, 1, 1, 1e-7);
    eigrs("reject-lda-negative", 2, -2, 2, 2, 1e-7);
    // accepted arguments at the edges
    eigrs("accept-m-minus2-mv-minus2", 3, 3, -2, -2, 1e-7, lower_of({{4, 1, 2}, {1, 3, 0.5}, {2, 0.5, 5}}));
    eigrs("accept-eps-negative", 3, 3, 3, 3, -5.0, lower_of({{4, 1, 2}, {1, 3, 0.5}, {2, 0.5, 5}}));
    eigrs("accept-eps-zero", 3, 3, -3, 3, 0.0, lower_of({{1, 0, 2}, {0, 3, 1}, {2, 1, 5}}));
    eigrs("accept-lda-intmax", 3, INT_MAX, 3, 3, 1e-7, lower_of({{4, 1, 2}, {1, 3, 0.5}, {2, 0.5, 5}}));
    eigrs("accept-lda-2pow20", 5, 1 << 20, -5, -5, 1e-7);
    eigrs("accept-lda-n-plus-5", 6, 11, 4, 2, 1e-7);
    eigrs("accept-n32", 32, 32, 32, 32, 1e-7);
    eigrs("skip-n33", 33, 33, 33, 33, 1e-7);
    eigrs("accept-n40-mv0", 40, 41, -40, 0, 1e-7);
    eigrs("accept-n20-lda-24", 20, 24, 20, -20, 1e-3);
    eigrs("skip-n-intmax", INT_MAX, INT_MAX, 1, 1, 1e-7);
    // order 2
    for (int m : {2, -2, 1, -1}) eigrs("order2-2112-m" + std::to_string(m), 2, 2, m, m, 1e-7, lower_of({{2, 1}, {1, 2}}));
    eigrs("order2-negative-definite", 2, 2, 2, 2, 1e-7, lower_of({{-2, 1}, {1, -3}}));
    eigrs("order2-negative-definite-m-2", 2, 3, -2, -2, 1e-7, lower_of({{-2, 1}, {1, -3}}));
    eigrs("order2-zero-trace", 2, 2, -1, 1, 1e-7, lower_of({{1, 2}, {2, -1}}));
    eigrs("order2-2113", 2, 2, 2, -2, 1e-7, lower_of({{2, 1}, {1, 3}}));
    eigrs("order2-zero", 2, 2, 2, 2, 1e-7, lower_of({{0, 0}, {0, 0}}));
    eigrs("order2-radicand", 2, 2, 2, 2, 1e-7, lower_of({{1, 1e-300}, {1e-300, 1.0 + DBL_EPSILON}}));
    eigrs("order2-radicand-2", 2, 2, -2, 2, 1e-7, lower_of({{0.1, 1e-17}, {1e-17, 0.1 + 1.4e-17}}));
    eigrs("order2-overflow", 2, 2, 2, 2, 1e-7, lower_of({{DBL_MAX, DBL_MAX}, {DBL_MAX, -DBL_MAX}}));
    eigrs("order2-nan", 2, 2, 2, 2, 1e-7, lower_of({{dNaN, 1}, {1, 2}}));
    eigrs("order2-inf", 2, 2, -2, -2, 1e-7, lower_of({{dInf, 1}, {1, -dInf}}));
    eigrs("order2-denormal", 2, 2, 2, 2, 1e-7, lower_of({{4.9406564584124654e-324, 4.9406564584124654e-324}, {4.9406564584124654e-324, 0}}));
    // the examples of the phases
    eigrs("order3-tridiagonal-example", 3, 3, 3, 3, 1e-7, lower_of({{1, 0, 2}, {0, 3, 1}, {2, 1, 5}}));
    eigrs("order3-q-zero", 3, 3, 3, 3, 1e-7, lower_of({{1, 3, 4}, {3, 1, 0}, {4, 0, 1}}));
    eigrs("order3-negative-leading", 3, 4, -3, 3, 1e-7, lower_of({{1, -3, 4}, {-3, 2, 1}, {4, 1, 3}}));
    eigrs("identity3", 3, 3, 3, 3, 1e-7, lower_of({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    eigrs("identity3-mv-minus3", 3, 3, 3, -3, 1e-7, lower_of({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    eigrs("identity3-m-minus3", 3, 3, -3, 3, 1e-7, lower_of({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}));
    eigrs("zero3", 3, 3, 3, 3, 1e-7, lower_of({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
    eigrs("diag-0-2-minus2", 3, 3, 3, 3, 1e-7, lower_of({{0, 0, 0}, {0, 2, 0}, {0, 0, -2}}));
    eigrs("diag-2225-m-minus4", 4, 4, -4, 4, 1e-7, lower_of({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 5}}));
    eigrs("diag-2225-m4", 4, 4, 4, 4, 1e-7, lower_of({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 5}}));
    // One 4x4 matrix, reused below with different M, MV, LDA and EPS.
    const auto four = lower_of({{4, 1, 2, 0.5}, {1, 3, 0.2, 1}, {2, 0.2, 5, 0.3}, {0.5, 1, 0.3, 2}});
    eigrs("four-m4-mv2", 4, 4, 4, 2, 1e-7, four);
    eigrs("four-m-minus4-mv-minus1", 4, 4, -4, -1, 1e-7, four);
    eigrs("four-m1-mv0", 4, 5, 1, 0, 1e-7, four);
    // degenerate values
    eigrs("nan-entry", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return i == 3 && j == 2 ? dNaN : 1.0 / (i + j); }));
    eigrs("nan-diagonal", 5, 5, -5, 5, 0.0, lower_fn(5, [](int i, int j) { return i == j && i == 4 ? dNaN : 1.0 * (i - j); }));
    eigrs("inf-entry", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return i == 4 && j == 1 ? dInf : 1.0 * (i * j); }));
    eigrs("inf-diagonal", 3, 3, -3, -3, 1e-7, lower_fn(3, [](int i, int j) { return i == j ? (i == 2 ? -dInf : dInf) : 0.5; }));
    eigrs("all-nan", 3, 3, 3, 3, 1e-7, lower_fn(3, [](int, int) { return dNaN; }));
    eigrs("dbl-max", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return (i + j) % 2 ? DBL_MAX : -DBL_MAX; }));
    eigrs("dbl-max-eps0", 4, 4, -4, 4, 0.0, lower_fn(4, [](int i, int j) { return i == j ? DBL_MAX : 1.0; }));
    // An off-diagonal entry of 3e154 has a square of 9e308, which is above DBL_MAX.
    eigrs("squares-overflow", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return i == j ? 1.0 : 1e154 * (i - j); }));
    // The square of 1e-170 is 1e-340, below the smallest denormal, so it underflows to zero.
    eigrs("squares-underflow", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return i == j ? 1.0 : 1e-170 * (i - j); }));
    eigrs("denormals", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return 4.9406564584124654e-324 * (i + 2 * j); }));
    eigrs("plus-minus-3.4e38", 4, 4, 4, 4, 1e-7, lower_fn(4, [](int i, int j) { return (i + j) % 2 ? 3.4e38 : -3.4e38; }));
    eigrs("tiny-pivots", 5, 5, 5, 5, 1e-7, lower_fn(5, [](int i, int j) { return i == j ? 1.0 : i == j + 1 ? 1e-300 : 0.0; }));
    eigrs("eps-nan", 4, 4, 4, 4, dNaN, four);
    eigrs("eps-inf", 4, 4, -4, 4, dInf, four);
    eigrs("eps-denormal", 4, 4, 4, 4, 4.9406564584124654e-324, four);
    eigrs("eps-minus-nan", 4, 4, 4, 4, from_bits64(0xfff8000000000000ULL), four);
    eigrs("correlation-10", 10, 10, 10, 10, 1e-7, lower_fn(10, [](int i, int j) { return i == j ? 1.0 : 0.9 / (1 + i - j); }));
}

// ---- CSV -----------------------------------------------------------------------------------------

void csv(const std::string& name, const std::string& text) { write("csv", name, Bytes(text.begin(), text.end())); }

// the `input:` lines of a table of tool cases, escapes \n \r \t \\ \" \xHH decoded
void csv_from_cases(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "seed_writer: cannot read %s\n", path);
        std::exit(1);
    }
    // fgets splits a line longer than the buffer. The part after the split is kept only if it
    // itself starts with input:.
    char buf[8192];
    int k = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        std::string line(buf);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // rfind at position 0 tests for the prefix input:.
        if (line.rfind("input:", 0) != 0) continue;
        // Drops the prefix and one space after it.
        std::string in = line.substr(6), out;
        if (!in.empty() && in[0] == ' ') in.erase(0, 1);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // A lone backslash at the end of the line is kept as it is.
            if (in[i] != '\\' || i + 1 == in.size()) {
                out += in[i];
                continue;
            }
            const char c = in[++i];
            if (c == 'n') out += '\n';
            else if (c == 'r') out += '\r';
            else if (c == 't') out += '\t';
            else if (c == 'x' && i + 2 < in.size() + 1) {
                // The two characters after x are parsed as hex and i skips past them. For example,
                // \x0a gives the byte 10.
                out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else out += c;
        }
        char name[32];
        // Names run tool-case-01, tool-case-02 and so on, in the order the input lines appear.
        std::snprintf(name, sizeof name, "tool-case-%02d", ++k);
        csv(name, out);
    }
    std::fclose(f);
}

void csv_seeds() {
    csv("labels-quoted-header", "\"\",\"Murder\",\"Assault\",\"UrbanPop\",\"Rape\"\n\"Alabama\",13.2,236,58,21.2\n"
                                "\"Alaska\",10,263,48,44.5\n\"Arizona\",8.1,294,80,31\n");
    csv("plain", "x,y,z\n1,2,3\n4,5,6.5\n-7,8e-3,+9\n");
    csv("labels-by-text", "car,mpg,cyl\nMazda RX4,21,6\nDatsun 710,22.8,4\n");
    csv("crlf", "a,b\r\n1,2\r\n3,4\r\n");
    csv("cr-only", "a,b\r1,2\r3,4\r");
    // The literal is split so that the hex escape stops at BF. The a that follows is a hex digit
    // and would otherwise be taken into the escape.
    csv("bom", "\xEF\xBB\xBF" "a,b\n1,2\n3,4\n");
    csv("bom-only", "\xEF\xBB\xBF");
    csv("empty", "");
    csv("newlines-only", "\n\r\n\n");
    csv("header-only", "a,b\n");
    csv("blank-line", "a,b\n1,2\n\n3,4\n");
    csv("ragged", "a,b\n1,2,3\n");
    csv("no-variables", "name\nA\nB\n");
    csv("quoted-comma-newline-quote", ",x,y\n\"New\nYork, \"\"NY\"\"\",1,2\n\"B\r\nC\",3,4\n");
    csv("quote-in-field", "x,y\n1,2\"3\n");
    csv("text-after-quote", "x,y\n\"1\"2,3\n");
    csv("unbalanced", "x,y\n\"1,2\n3,4\n");
    csv("numbers", "a,b,c,d,e,f,g,h\n1e-3,+7,.25,-0.5, 3 ,1e39,1e-50,0x1p3\n+,-,nan,inf,infinity,+.5,1.,-.e1\n"
                   "3.4028235e38,1.17549435e-38,1.4e-45,7e-46,+-1,++2,1e,e5\n");
    csv("empty-cells", ",x,y\nA,,2\nB,3,\n");
    csv("trailing-comma", "x,y,\n1,2,\n");
    // A single field of 3000 digits.
    csv("long-field", "x\n" + std::string(3000, '9') + "\n");
    // These seeds hold a selection text, a NUL byte and then the CSV. The NUL is appended as a
    // char because a \0 inside a string literal would end the std::string there.
    csv("selection-names", std::string("1-2,\"Assault\",Rape") + '\0' +
                               ",Murder,Assault,UrbanPop,Rape\nA,1,2,3,4\nB,5,6,7,8\n");
    csv("selection-ranges", std::string(" 2 - 3 , 1") + '\0' + "a,b,c\n1,2,3\n4,5,6\n");
    csv("selection-number-names", std::string("2,1") + '\0' + "2,1\n5,6\n7,8\n");
    csv("selection-quoted", std::string("\"a,b\",\" c\",\"\"\"q\"\"\"") + '\0' + "\"a,b\",\" c\",\"\"\"q\"\"\"\n1,2,3\n");
    csv("selection-bad", std::string("3-1,,\"x") + '\0' + "a,b,c\n1,2,3\n");
    // Both numbers lie beyond the range of any 64-bit integer.
    csv("selection-huge", std::string("1-99999999999999999999,18446744073709551616") + '\0' + "a,b\n1,2\n");
}

}  // namespace

// Takes the output directory and, optionally, a table of tool cases. A wrong argument count exits
// with status 2.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: seed_writer DIR [TOOL-CASES]\n");
        return 2;
    }
    g_dir = argv[1];
    // Creates DIR before its subdirectories. An existing directory is accepted, so running again
    // overwrites the seeds.
    for (const char* t : {"", "/torvex", "/eigrs", "/csv"}) {
        const std::string d = g_dir + t;
        if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
            std::fprintf(stderr, "seed_writer: cannot create %s\n", d.c_str());
            return 1;
        }
    }
    torvex_seeds();
    eigrs_seeds();
    csv_seeds();
    // CSV seeds from the tool cases are written only when the second argument is given.
    if (argc == 3) csv_from_cases(argv[2]);
    return 0;
}
