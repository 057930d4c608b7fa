#include "torvex.h"

#include "components.h"
#include "moments.h"
#include "storage.h"

using namespace torvex_internal;

extern "C" TORVEX_API void TORVEX_CALL torvex(std::int32_t* ICTL, float* RES, const float* DAT) {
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
