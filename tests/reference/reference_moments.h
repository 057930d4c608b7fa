// The straightforward form of the moments, every sum in increasing index order, on the
// analysis's working storage (target torvex_reference_moments).
#ifndef TORVEX_TESTS_REFERENCE_MOMENTS_H
#define TORVEX_TESTS_REFERENCE_MOMENTS_H

#include "storage.h"

#include <cstdint>

namespace torvex_reference {

using torvex_internal::Storage;

// As torvex_internal::read_flags and torvex_internal::moments.
void read_flags(const std::int32_t* ICTL, int NVAR, int NOBS, Storage& w, int* n, int* m);
void moments(const float* DAT, int NVAR, int NOBS, int n, int m, Storage& w, float* RES);

}  // namespace torvex_reference

#endif
