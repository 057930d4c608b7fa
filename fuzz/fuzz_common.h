// Shared by the fuzz targets and the seeding program: how an input's bytes become arguments, and
// the AddressSanitizer poisoning of the host's blocks.
//
// Value bytes (one value of DAT or of the matrix handed to EIGRS):
//   0x00..0xBF  the integer b - 96
//   0xC0..0xDF  special value number b - 0xC0 of the table below (NaN, infinities, denormals,
//               the float and double extremes, ...)
//   0xE0..0xFF  raw bits: the next 4 (float) or 8 (double) bytes, little-endian
// Once the input is used up, values come from filler(k), small integers that vary with k, so
// that short inputs still give matrices worth decomposing.
#ifndef TORVEX_FUZZ_COMMON_H
#define TORVEX_FUZZ_COMMON_H

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVEX_FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TORVEX_FUZZ_ASAN 1
#endif
#ifdef TORVEX_FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// Harness code that only checks: no coverage feedback (its comparisons would swamp the
// library's and cost most of the run time).
#if defined(__clang__)
#define FUZZ_PLAIN __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_PLAIN
#endif

namespace torvex_fuzz {

// A failed property: print it and abort, which libFuzzer reports as a crash with the input.
#define FUZZ_CHECK(cond, ...)                                                   \
    do {                                                                        \
        if (!(cond)) {                                                          \
            std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n  ", __FILE__, \
                         __LINE__, #cond);                                      \
            std::fprintf(stderr, __VA_ARGS__);                                  \
            std::fprintf(stderr, "\n");                                         \
            std::abort();                                                       \
        }                                                                       \
    } while (0)

class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    std::uint8_t byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    std::uint64_t u64() {
        const std::uint64_t lo = u32();
        return lo | static_cast<std::uint64_t>(u32()) << 32;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

inline double from_bits64(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
inline float from_bits32(std::uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
inline std::uint64_t bits(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
inline std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

constexpr int kSpecials = 32;
inline double special_double(int i) {
    const double inf = std::numeric_limits<double>::infinity();
    const double table[kSpecials] = {
        0.0, -0.0, 1.0, -1.0, 0.5, from_bits64(0x7ff8000000000000ULL), from_bits64(0xfff8000000000001ULL),
        inf, -inf, 3.4028234663852886e38, -3.4028234663852886e38, 3.4e38, -3.4e38,
        1.1754943508222875e-38 /* FLT_MIN */, 1.401298464324817e-45 /* FLT_TRUE_MIN */,
        -1.401298464324817e-45, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9406564584124654e-324, -4.9406564584124654e-324,
        1e-30, 1e30, 1e300, -1e300, 1e-300, 1e154, 1e-160, 1.0 + DBL_EPSILON, 1.0 - DBL_EPSILON / 2,
        from_bits64(0x7ff0000000000001ULL) /* signalling NaN */, 1e-7};
    return table[i];
}
inline float special_float(int i) {
    const float inf = std::numeric_limits<float>::infinity();
    const float table[kSpecials] = {
        0.0f, -0.0f, 1.0f, -1.0f, 0.5f, from_bits32(0x7fc00000U), from_bits32(0xffc00001U), inf, -inf,
        FLT_MAX, -FLT_MAX, 3.4e38f, -3.4e38f, FLT_MIN, from_bits32(1U) /* smallest denormal */,
        from_bits32(0x80000001U), from_bits32(0x007fffffU) /* largest denormal */, -FLT_MIN, 1e-30f,
        1e30f, 1e19f /* square overflows in float, not in double */, 1e-20f, 16777216.0f, 16777217.0f,
        0.1f, -0.1f, 1.0f + FLT_EPSILON, 1.0f - FLT_EPSILON / 2, from_bits32(0x7f800001U) /* signalling NaN */,
        2.0f, 1e-7f, -3.0f};
    return table[i];
}

// Small integers in -15..16 that vary with k: fills what an input does not give.
inline int filler(std::size_t k) {
    return static_cast<int>((static_cast<std::uint32_t>(k + 1) * 2654435761U) >> 27) - 15;
}

inline float read_float(Reader& r, std::size_t k) {
    if (r.empty()) return static_cast<float>(filler(k));
    const std::uint8_t b = r.byte();
    if (b < 0xC0) return static_cast<float>(static_cast<int>(b) - 96);
    if (b < 0xE0) return special_float(b - 0xC0);
    return from_bits32(r.u32());
}
inline double read_double(Reader& r, std::size_t k) {
    if (r.empty()) return static_cast<double>(filler(k));
    const std::uint8_t b = r.byte();
    if (b < 0xC0) return static_cast<double>(static_cast<int>(b) - 96);
    if (b < 0xE0) return special_double(b - 0xC0);
    return from_bits64(r.u64());
}

// ---- standard output -------------------------------------------------------------------------
// The error record of a rejected call goes to file descriptor 1. The targets put an in-memory
// file there, rewind it before each call and read back what the call wrote, so that the record
// (or its absence) is checked and nothing reaches a terminal or log.

inline bool g_stdout_captured = false;

inline void capture_stdout() {
    int fd = memfd_create("torvex-fuzz-stdout", 0);
    g_stdout_captured = fd >= 0;
    if (fd < 0) fd = open("/dev/null", O_WRONLY);
    if (fd >= 0) {
        dup2(fd, 1);
        close(fd);
    }
}
inline void stdout_rewind() {
    if (g_stdout_captured) lseek(1, 0, SEEK_SET);
}
// What the call wrote since the rewind (empty when stdout is not captured).
inline std::string stdout_written() {
    if (!g_stdout_captured) return std::string();
    const off_t end = lseek(1, 0, SEEK_CUR);
    std::string out(end > 0 ? static_cast<std::size_t>(end) : 0, '\0');
    if (end > 0 && pread(1, &out[0], out.size(), 0) != end) out = "<unreadable>";
    return out;
}
inline std::string error_record(int MV, int M, int N, int LDA) {
    char line[128];
    std::snprintf(line, sizeof line, " (SUBR. EIGRS) INVALID ARGUMENT.%12d%12d%12d%12d\n", MV, M, N, LDA);
    return line;
}
// The call wrote the record when `expected`, nothing otherwise.
#define FUZZ_CHECK_RECORD(expected, MV, M, N, LDA)                                                  \
    do {                                                                                           \
        const std::string got_ = ::torvex_fuzz::stdout_written();                                  \
        const std::string want_ = (expected) ? ::torvex_fuzz::error_record(MV, M, N, LDA) : "";    \
        FUZZ_CHECK(!::torvex_fuzz::g_stdout_captured || got_ == want_,                             \
                   "standard output \"%s\", expected \"%s\"", got_.c_str(), want_.c_str());       \
    } while (0)

// ---- poisoning ------------------------------------------------------------------------------
// AddressSanitizer tracks memory in granules of 8 bytes, and a granule can only be partly
// addressable as a prefix. A 4-byte element in the first half of a granule can therefore be
// poisoned only together with its neighbour. The torvex target runs each input twice, with its
// blocks at an address that is a multiple of 8 and at one that is 4 more, so that every element
// is the second half of a granule in one of the two runs.

inline void poison(const void* p, std::size_t bytes) {
#ifdef TORVEX_FUZZ_ASAN
    if (bytes) ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}
inline void unpoison(const void* p, std::size_t bytes) {
#ifdef TORVEX_FUZZ_ASAN
    if (bytes) ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}
inline bool is_poisoned(const void* p) {
#ifdef TORVEX_FUZZ_ASAN
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

// Poison every maximal run of elements with forbidden[i] set (elements of `size` bytes).
FUZZ_PLAIN inline void poison_runs(const void* base, std::size_t size, const bool* forbidden, std::size_t count) {
    const char* b = static_cast<const char*>(base);
    std::size_t i = 0;
    while (i < count) {
        if (!forbidden[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < count && forbidden[j]) ++j;
        poison(b + i * size, (j - i) * size);
        i = j;
    }
}

}  // namespace torvex_fuzz

#endif
