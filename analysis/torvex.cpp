#include "torvex.h"

#include "components.h"
#include "moments.h"
#include "storage.h"

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#define TORVEX_X86 1
#endif

using namespace torvex_internal;

namespace {

// The host's floating-point settings must neither trap inside a call (unmasked exceptions meet
// the NaN of degenerate data) nor change its bits (flush-to-zero, directed rounding). A host
// whose control words differ from the defaults gets them back as they were, flags included;
// otherwise nothing is reloaded, and like any numerical routine a call may raise flags.
class DefaultFloatingPoint {
public:
#if defined(TORVEX_X86)
    DefaultFloatingPoint() : mxcsr_(_mm_getcsr()) {
        if ((mxcsr_ & kControl) != kDefault) _mm_setcsr(kDefault);
#if defined(__i386__)
        unsigned short cw;
        __asm__ __volatile__("fnstcw %0" : "=m"(cw));
        x87_saved_ = (cw & 0x3f) != 0x3f;  // fabs runs on the x87: mask its exceptions too
        if (x87_saved_) __asm__ __volatile__("fnstenv %0" : "=m"(x87_));  // saves, then masks all
#endif
    }
    ~DefaultFloatingPoint() {
#if defined(__i386__)
        if (x87_saved_) __asm__ __volatile__("fldenv %0" : : "m"(x87_));
#endif
        if ((mxcsr_ & kControl) != kDefault) _mm_setcsr(mxcsr_);
    }

private:
    static constexpr unsigned kControl = 0xffc0;  // all but the six exception flags
    static constexpr unsigned kDefault = 0x1f80;  // every exception masked, to nearest, no flush
    unsigned mxcsr_;
#if defined(__i386__)
    bool x87_saved_;
    unsigned char x87_[28];  // control, status and tag words with the last instruction pointers
#endif
#elif defined(__aarch64__)
    // FPCR holds only controls (the flags live in FPSR): 0 is to nearest, no flush to zero, no
    // default NaN, no traps.
    DefaultFloatingPoint() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr_));
        if (fpcr_ != 0) __asm__ __volatile__("msr fpcr, %0" : : "r"(std::uint64_t{0}));
    }
    ~DefaultFloatingPoint() {
        if (fpcr_ != 0) __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr_));
    }

private:
    std::uint64_t fpcr_;
#endif
};

}  // namespace

extern "C" TORVEX_API void TORVEX_CALL torvex(std::int32_t* ICTL, float* RES, const float* DAT) {
    [[maybe_unused]] const DefaultFloatingPoint fp;  // empty where there are no control words
    Storage w;  // on the caller's stack: concurrent calls share nothing

    const int NVAR = ICTL[kIctlNvar];
    const int NOBS = ICTL[kIctlNobs];
    if (NVAR > kMaxVar || NOBS > kMaxObs) {  // the flags alone would overrun the blocks
        ICTL[kIctlStatus] = kRejected;
        return;
    }
    int n, m;
    read_flags(ICTL, NVAR, NOBS, w, &n, &m);
    if (n > kMaxN) {  // more than RES and the solver's matrices hold
        ICTL[kIctlStatus] = kRejected;
        return;
    }

    moments(DAT, NVAR, NOBS, n, m, w, RES);
    ICTL[kIctlStatus] = solve_and_store(w, n, RES);
}
