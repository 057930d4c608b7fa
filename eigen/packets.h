// Packets: L doubles side by side in the compiler's vector extension, so that one kernel serves
// every width and target (GCC lowers it to SSE2, AVX2 or NEON, or to plain doubles), and the
// run-time choice of four lanes on x86-64. The moments and the estimates are written over them.
//
// A packet never crosses a call by value: a four-lane one would change the calling convention of
// a function not compiled for AVX. The kernels are inlined (TORVEX_KERNEL) into an entry of their
// width, whose target sets their instructions; the four-lane entry is TORVEX_FOUR_LANES and is
// taken only where TORVEX_HAVE_FOUR_LANES() says the processor has AVX2 and FMA.
#ifndef TORVEX_EIGEN_PACKETS_H
#define TORVEX_EIGEN_PACKETS_H

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>  // declares the builtins of every x86 extension, FMA among them
#endif

// x86-64 chooses at run time between two lanes (SSE2, which every such processor has) and four
// (AVX2, with FMA beside it for add_exact_product). Every other target, the 32-bit DLL and 64-bit
// ARM among them, has the two-lane form only.
#if defined(__x86_64__) && defined(__GNUC__)
#define TORVEX_FOUR_LANES __attribute__((target("avx2,fma")))
#define TORVEX_HAVE_FOUR_LANES() (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
#else
#define TORVEX_FOUR_LANES
#define TORVEX_HAVE_FOUR_LANES() false
#endif
#define TORVEX_KERNEL inline __attribute__((always_inline))

// A function the compiler translates on its own, as if it were alone in its file: no other
// function's code is folded into it or specialised from it (the plain forms the fast kernels fall
// back on, whose NaN payloads must stay those of the straightforward code).
#if defined(__clang__)
#define TORVEX_ALONE __attribute__((noinline))
#else
#define TORVEX_ALONE __attribute__((noipa))
#endif

namespace torvex_internal {

template <int L>
struct Lanes {
    typedef double Packet __attribute__((vector_size(8 * L)));
    typedef std::int64_t Mask __attribute__((vector_size(8 * L)));  // all ones or all zeros per lane
};
template <int L>
using Packet = typename Lanes<L>::Packet;
template <int L>
using Mask = typename Lanes<L>::Mask;

// The lanes of a packet loaded from L consecutive values, widened when they are floats, and
// stored to L consecutive doubles.
template <int L>
TORVEX_KERNEL void load(Packet<L>& v, const float* at) {
    for (int i = 0; i < L; ++i) v[i] = static_cast<double>(at[i]);
}
template <int L>
TORVEX_KERNEL void load(Packet<L>& v, const double* at) {
    std::memcpy(&v, at, sizeof v);
}
template <int L>
TORVEX_KERNEL void store(double* at, const Packet<L>& v) {
    std::memcpy(at, &v, sizeof v);
}

// r = a b + c and r = a b - c, fused into one instruction in four lanes (FMA), a product and a sum
// elsewhere. Fused, the product is not rounded, so the two forms differ in the last bit unless the
// product is exact; nothing is contracted by the compiler (-ffp-contract=off), and only two kinds
// of kernel call these: sums of exact products (add_exact_product) and the estimates, whose
// rounding is free. The builtins rather than the intrinsics: a builtin is checked for FMA where it
// is expanded, in a four-lane entry, not in the kernel it is written in.
template <int L>
TORVEX_KERNEL void multiply_add(Packet<L>& r, const Packet<L>& a, const Packet<L>& b, const Packet<L>& c) {
    r = a * b + c;
}
template <int L>
TORVEX_KERNEL void multiply_subtract(Packet<L>& r, const Packet<L>& a, const Packet<L>& b, const Packet<L>& c) {
    r = a * b - c;
}
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"  // expanded only inside the four-lane entries
template <>
TORVEX_KERNEL void multiply_add<4>(Packet<4>& r, const Packet<4>& a, const Packet<4>& b, const Packet<4>& c) {
    r = __builtin_ia32_vfmaddpd256(a, b, c);
}
template <>
TORVEX_KERNEL void multiply_subtract<4>(Packet<4>& r, const Packet<4>& a, const Packet<4>& b, const Packet<4>& c) {
    r = __builtin_ia32_vfmsubpd256(a, b, c);
}
#pragma GCC diagnostic pop
#endif

// s += a b where every product a b is exact, as that of two widened floats is (their 24-bit
// significands make at most 48 bits, and no product of floats leaves the normal range of doubles):
// fused or not, the same bits. The sums of the moments took 17 cycles per observation at order 10
// with the product and the sum apart, bound by the ports that both use.
template <int L>
TORVEX_KERNEL void add_exact_product(Packet<L>& s, const Packet<L>& a, const Packet<L>& b) {
    multiply_add<L>(s, a, b, s);
}
// the same with b in every lane
template <int L>
TORVEX_KERNEL void add_exact_product(Packet<L>& s, const Packet<L>& a, double b) {
    s += a * b;
}
template <>
TORVEX_KERNEL void add_exact_product<4>(Packet<4>& s, const Packet<4>& a, double b) {
    const Packet<4> v = {b, b, b, b};
    multiply_add<4>(s, a, v, s);
}

// size = |x| lane by lane: the sign bit cleared, as std::fabs does (NaN payloads kept)
template <int L>
TORVEX_KERNEL void magnitude(Packet<L>& size, const Packet<L>& x) {
    size = (Packet<L>)((Mask<L>)x & 0x7fffffffffffffffLL);
}

// r = sqrt(x) lane by lane, correctly rounded as std::sqrt is (SSE2 takes two lanes at a time
// whatever the width; a NaN passes on its payload)
template <int L>
TORVEX_KERNEL void root(Packet<L>& r, const Packet<L>& x) {
#if defined(__SSE2__)
    for (int i = 0; i < L; i += 2) {
        __m128d half;
        std::memcpy(&half, reinterpret_cast<const double*>(&x) + i, sizeof half);
        half = _mm_sqrt_pd(half);
        std::memcpy(reinterpret_cast<double*>(&r) + i, &half, sizeof half);
    }
#else
    for (int i = 0; i < L; ++i) r[i] = std::sqrt(x[i]);
#endif
}

// Whether any lane of the mask is set. Lane by lane selection needs no helper: mask ? a : b.
template <int L>
TORVEX_KERNEL bool any(const Mask<L>& mask) {
    std::int64_t all = 0;
    for (int i = 0; i < L; ++i) all |= mask[i];
    return all != 0;
}

// The lanes of a packet loaded from and stored to the first count of L consecutive doubles; lanes
// from count on load as zero and are not stored. count is a constant where the kernels are unrolled.
template <int L>
TORVEX_KERNEL void load_part(Packet<L>& v, const double* at, int count) {
    for (int i = 0; i < L; ++i) v[i] = i < count ? at[i] : 0.0;
}
template <int L>
TORVEX_KERNEL void store_part(double* at, const Packet<L>& v, int count) {
    for (int i = 0; i < L && i < count; ++i) at[i] = v[i];
}

}  // namespace torvex_internal

#endif
