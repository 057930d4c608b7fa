// Helpers shared by the test programs: bit patterns, sentinels, stdout capture.
#ifndef TORVEX_TESTS_TEST_UTIL_H
#define TORVEX_TESTS_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

namespace torvex_test {

inline std::uint64_t bits(double x) {
    std::uint64_t u;
    // memcpy reads the representation without breaking aliasing rules, so NaN payloads and the
    // sign of zero come through.
    std::memcpy(&u, &x, sizeof u);
    return u;
}
inline std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// Bit-for-bit equality, reported with both values.
inline ::testing::AssertionResult same_bits(double got, double want) {
    if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
    char msg[160];
    // 17 significant digits identify any double, and the float version below uses 9 for the same
    // reason.
    std::snprintf(msg, sizeof msg, "got %.17g (0x%016" PRIx64 "), want %.17g (0x%016" PRIx64 ")", got,
                  bits(got), want, bits(want));
    return ::testing::AssertionFailure() << msg;
}
inline ::testing::AssertionResult same_bits(float got, float want) {
    if (bits(got) == bits(want)) return ::testing::AssertionSuccess();
    char msg[160];
    std::snprintf(msg, sizeof msg, "got %.9g (0x%08" PRIx32 "), want %.9g (0x%08" PRIx32 ")", got,
                  bits(got), want, bits(want));
    return ::testing::AssertionFailure() << msg;
}

// Sentinels: quiet NaNs with payloads no computation produces.
inline double sentinel_double() {
    const std::uint64_t u = 0x7ff8dead0000beefULL;
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
inline float sentinel_float() {
    const std::uint32_t u = 0x7fc0beefU;
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}
constexpr int kSentinelInt = -123456789;

// Everything written to file descriptor 1 between start() and stop().
class StdoutCapture {
public:
    void start() {
        // Flushing first sends earlier buffered output to the real stdout rather than into the
        // capture file.
        std::fflush(stdout);
        file_ = std::tmpfile();
        // The original descriptor is saved so stop can restore it. Calls must come in start, stop
        // pairs.
        saved_ = ::dup(1);
        ::dup2(::fileno(file_), 1);
    }
    std::string stop() {
        // Text still buffered by stdio must reach the file before descriptor 1 is switched back.
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        std::string text;
        // Rewinds to read from the start. fclose then removes the temporary file.
        std::rewind(file_);
        char buf[512];
        std::size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, got);
        std::fclose(file_);
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace torvex_test

#endif
