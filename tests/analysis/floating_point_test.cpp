// A host's floating-point settings neither trap inside a call nor change its bits, and the call
// hands back the control bits as they were (and the flags too, when it had to change them).
#include "data/analysis_cases.h"
#include "data/test_util.h"

#if defined(__aarch64__)
#include <cstdint>
#else
#include <xmmintrin.h>
#endif

using namespace torvex_test;

namespace {

#if defined(__aarch64__)
// FPCR: rounding mode in bits 22-23, flush to zero 24, default NaN 25; the flags are elsewhere.
using Control = std::uint64_t;
Control get_control() {
    Control c;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(c));
    return c;
}
void set_control(Control c) { __asm__ __volatile__("msr fpcr, %0" : : "r"(c)); }
constexpr Control kDefaults = 0, kControlBits = ~Control{0};
struct Setting {
    const char* name;
    Control control;
};
const Setting kSettings[] = {
    {"the defaults", 0},
    {"flush to zero", Control{1} << 24},
    {"default NaN", Control{1} << 25},
    {"round toward zero", Control{3} << 22},
    {"round up, flush to zero", (Control{1} << 22) | (Control{1} << 24)},
};
#else
using Control = unsigned;  // MXCSR
Control get_control() { return _mm_getcsr(); }
void set_control(Control c) { _mm_setcsr(c); }
constexpr Control kDefaults = 0x1f80, kControlBits = 0xffc0;  // the six exception flags may be raised
struct Setting {
    const char* name;
    Control control;
};
const Setting kSettings[] = {
    {"the defaults", 0x1f80},
    {"invalid, zero-divide and overflow unmasked", 0x1f80 & ~0x0d00u},
    {"every exception unmasked", 0x1f80 & ~0x1f80u},
    {"flush to zero, denormals are zero", 0x1f80 | 0x8040},
    {"round toward zero", 0x1f80 | 0x6000},
    {"round up, sticky flags already set", 0x1f80 | 0x4000 | 0x003f},
};
#endif

TEST(FloatingPoint, HostSettingsChangeNothing) {
    for (const AnalysisCase& c : analysis_cases()) {
        SCOPED_TRACE(c.name);
        HostCall plain(c);
        StdoutCapture cap;
        cap.start();
        plain.run();
        for (const Setting& s : kSettings) {
            SCOPED_TRACE(s.name);
            HostCall h(c);
            const Control before = get_control();
            set_control(s.control);
            h.run();  // an unmasked exception would end the test program here
            const Control after = get_control();
            set_control(before);
            EXPECT_EQ(after & kControlBits, s.control & kControlBits);
            if ((s.control & kControlBits) != kDefaults) {
                EXPECT_EQ(after, s.control);  // reloaded as it was
            }
            for (int i = 0; i < TORVEX_RES_SIZE; ++i) EXPECT_EQ(bits(h.RES[i]), bits(plain.RES[i])) << i;
            EXPECT_EQ(h.status(), plain.status());
        }
        cap.stop();
    }
}

}  // namespace
