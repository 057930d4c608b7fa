// A host's floating-point settings neither trap inside a call nor change its bits, and the call
// hands back the control bits as they were (and the flags too, when it had to change them).
#include "data/analysis_cases.h"
#include "data/test_util.h"

#include <xmmintrin.h>

using namespace torvex_test;

namespace {

struct Setting {
    const char* name;
    unsigned mxcsr;
};

const Setting kSettings[] = {
    {"the defaults", 0x1f80},
    {"invalid, zero-divide and overflow unmasked", 0x1f80 & ~0x0d00u},
    {"every exception unmasked", 0x1f80 & ~0x1f80u},
    {"flush to zero, denormals are zero", 0x1f80 | 0x8040},
    {"round toward zero", 0x1f80 | 0x6000},
    {"round up, sticky flags already set", 0x1f80 | 0x4000 | 0x003f},
};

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
            const unsigned before = _mm_getcsr();
            _mm_setcsr(s.mxcsr);
            h.run();  // an unmasked exception would end the test program here
            const unsigned after = _mm_getcsr();
            _mm_setcsr(before);
            constexpr unsigned kControl = 0xffc0;  // the six exception flags may be raised
            EXPECT_EQ(after & kControl, s.mxcsr & kControl);
            if ((s.mxcsr & kControl) != 0x1f80) {
                EXPECT_EQ(after, s.mxcsr);  // reloaded as it was
            }
            for (int i = 0; i < TORVEX_RES_SIZE; ++i) EXPECT_EQ(bits(h.RES[i]), bits(plain.RES[i])) << i;
            EXPECT_EQ(h.status(), plain.status());
        }
        cap.stop();
    }
}

}  // namespace
