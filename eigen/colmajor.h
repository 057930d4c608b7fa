// Column-major, 1-based views over plain arrays, so formulas read as written:
// a(i, k), d(i). They own nothing; debug builds check indices against the
// extent given at construction (0 means "not checked").
#ifndef TORVEX_EIGEN_COLMAJOR_H
#define TORVEX_EIGEN_COLMAJOR_H

#include <cassert>
#include <cstddef>

// A 32-bit Windows host may call with the stack aligned to 4 bytes only; the vector values
// spilled to the stack need 16.
#if defined(__i386__) && defined(_WIN32)
#define TORVEX_ALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define TORVEX_ALIGN_STACK
#endif

namespace torvex_internal {

template <class T>
struct Vec {
    T* p;
    std::ptrdiff_t n = 0;  // extent for debug checks; 0: unchecked
    T& operator()(std::ptrdiff_t i) const {
        assert(i >= 1 && (n == 0 || i <= n));
        return p[i - 1];
    }
};

template <class T>
struct Mat {
    T* p;
    std::ptrdiff_t ld;     // row capacity
    std::ptrdiff_t cols = 0;  // extent for debug checks; 0: unchecked
    T& operator()(std::ptrdiff_t i, std::ptrdiff_t j) const {
        assert(i >= 1 && i <= ld && j >= 1 && (cols == 0 || j <= cols));
        return p[(i - 1) + ld * (j - 1)];
    }
    Vec<T> col(std::ptrdiff_t j) const {
        assert(j >= 1 && (cols == 0 || j <= cols));
        return {p + ld * (j - 1), ld};
    }
};

}  // namespace torvex_internal

#endif
