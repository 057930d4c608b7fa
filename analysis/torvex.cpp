#include "torvex.h"

#include "components.h"
#include "moments.h"
#include "storage.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#include <xmmintrin.h>
#define TORVEX_X86 1
#endif

using namespace torvex_internal;

namespace {

// The host's floating-point settings must neither trap inside a call (unmasked exceptions meet
// the NaN of degenerate data) nor change its bits (flush-to-zero, directed rounding): a call
// runs with the default control words and gives the host's back, sticky flags included.
class DefaultFloatingPoint {
public:
#if defined(TORVEX_X86)
    DefaultFloatingPoint() : mxcsr_(_mm_getcsr()) {
        _mm_setcsr(0x1f80);  // all exceptions masked, round to nearest, no flush to zero
#if defined(__i386__)
        __asm__ __volatile__("fnstenv %0" : "=m"(x87_));  // saves, then masks every x87 exception
#endif
    }
    ~DefaultFloatingPoint() {
#if defined(__i386__)
        __asm__ __volatile__("fldenv %0" : : "m"(x87_));
#endif
        _mm_setcsr(mxcsr_);
    }

private:
    unsigned mxcsr_;
#if defined(__i386__)
    unsigned char x87_[28];  // control, status and tag words with the last instruction pointers
#endif
#endif
};

}  // namespace

extern "C" TORVEX_API void TORVEX_CALL torvex(std::int32_t* ICTL, float* RES, const float* DAT) {
    const DefaultFloatingPoint fp;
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
    const int IER = solve(w, n);
    ICTL[kIctlStatus] = IER;
    if (IER != 0) return;
    store_components(w, n, RES);
}
