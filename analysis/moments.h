// Selection of the flagged data and its moments.
#ifndef TORVEX_ANALYSIS_MOMENTS_H
#define TORVEX_ANALYSIS_MOMENTS_H

#include "storage.h"

namespace torvex_internal {

// Copy the flags and count the selected variables n and observations m.
//   ICTL  in    positions 10..9+NVAR and 30..29+NOBS only; NVAR <= 0 (NOBS <= 0) reads none
//   w     out   varFlags(1..NVAR), obsFlags(1..NOBS)
// Only the value 1 selects. Requires NVAR <= kMaxVar and NOBS <= kMaxObs.
void read_flags(const std::int32_t* ICTL, int NVAR, int NOBS, Storage& w, int* n, int* m);

// Up to kGatheredMaxN selected variables the sums take the values from the registers of the gather,
// and moments writes rows 1..n of XSEL. From one more on the sums read XSEL, and rows n + 1 to
// kPadRows are zero too, for the packets that reach beyond row n (the last packet of four starts at
// the last odd row <= kMaxN). Two: from three variables on, the registers of the gather cost a
// shuffle per broadcast, and reading XSEL widened is faster (4 x 50 at four lanes 217 -> 183 ns).
constexpr int kGatheredMaxN = 2;
constexpr int kPadRows = (kMaxN % 2 == 1 ? kMaxN : kMaxN - 1) + 3;

// Gather the selected values of DAT into XSEL (bit for bit) and form XMEAN, COV and COR.
//   DAT  in    only the selected values are read
//   n, m in    the counts read_flags gave for these flags
//   w    in/out  flags in; XSEL(1..n, 1..m) (and rows n + 1..kPadRows zero where n > kGatheredMaxN),
//                XMEAN(1..n), COV and COR(1..n, 1..n) out
//   RES  out   means at 0..n-1 and variances at 10..9+n; nothing else
// Requires n <= kMaxN. m = 0 gives NaN moments; nothing is checked.
void moments(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES);

// moments with the choice of vector width: wide = false keeps to two lanes (SSE2, which every
// x86-64 has), true takes four where the processor has them, as moments does. Both give the same
// bits; the tests run each.
void moments_path(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES, bool wide);

}  // namespace torvex_internal

#endif
