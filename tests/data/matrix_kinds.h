// The kinds of symmetric matrices every solver test and the benchmark draw from: uniform,
// correlation, clustered and repeated eigenvalues, diagonal, zero columns, sparse integers,
// graded, scaled to the ends of the range, special values. One generator, the same numbers on
// every platform.
#ifndef TORVEX_TESTS_MATRIX_KINDS_H
#define TORVEX_TESTS_MATRIX_KINDS_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace torvex_test {

// xorshift64*: the same numbers on every platform
class Random {
public:
    // A zero state would stay zero forever under the shifts and xors, so seed 0 is replaced by 1.
    explicit Random(std::uint64_t seed) : s_(seed ? seed : 1) {}
    std::uint64_t next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1DULL;
    }
    // The top 53 bits scaled by 2^-53 give an exactly representable double, the largest just below
    // 1.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double symmetric() { return 2.0 * uniform() - 1.0; }                         // [-1, 1)
    // Plain modulo, so k must be positive.
    int below(int k) { return static_cast<int>(next() % static_cast<std::uint64_t>(k)); }

private:
    std::uint64_t s_;
};

inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Nine values, including a subnormal, the smallest normal and -0.0. Other tests draw from them
// with below(9).
inline const double kSpecial[] = {kNaN, kInf, -kInf, 1e308, -1e308, 4.9e-324, -0.0, 1e-300, 2.2250738585072014e-308};

// Symmetric matrices, full storage (both triangles), order n, leading dimension n.
enum Kind {
    kUniform, kCorrelation, kClustered, kRepeated, kDiagonal, kZeroColumns, kSparseInteger,
    kGraded, kScaled, kSpecialValues, kKinds
};
inline const char* const kKindNames[] = {"uniform", "correlation", "clustered", "repeated", "diagonal",
                                         "zero columns", "sparse integer", "graded", "scaled", "special values"};

// Q diag(lambda) Q^T with Q a product of three random reflections.
inline std::vector<double> with_spectrum(Random& r, int n, const std::vector<double>& lambda) {
    // Q starts as the identity, stored column-major, so q[i + n*j] is row i, column j.
    std::vector<double> q(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) q[i + n * i] = 1.0;
    for (int h = 0; h < 3; ++h) {
        std::vector<double> u(n);
        double s = 0.0;
        for (double& x : u) {
            x = r.symmetric();
            s += x * x;
        }
        // An all-zero u would divide by zero, so that reflection is skipped and Q stays
        // orthogonal.
        if (s == 0.0) continue;
        for (int j = 0; j < n; ++j) {  // Q := Q (I - 2 u u^T / s)
            double t = 0.0;
            // t is row j of Q times u, and row j is then updated. This applies the reflection from
            // the right one row at a time.
            for (int i = 0; i < n; ++i) t += q[j + n * i] * u[i];
            for (int i = 0; i < n; ++i) q[j + n * i] -= 2.0 * t * u[i] / s;
        }
    }
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double t = 0.0;
            for (int k = 0; k < n; ++k) t += q[i + n * k] * lambda[k] * q[j + n * k];
            a[i + n * j] = a[j + n * i] = t;
        }
    return a;
}

// Each kind draws from r in a fixed order. Changing a loop order or the number of draws changes
// every later matrix from the same seed.
inline std::vector<double> make_matrix(Random& r, Kind kind, int n) {
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
    // Writes both triangles, keeping storage full and exactly symmetric.
    auto set = [&](int i, int j, double x) { a[i + n * j] = a[j + n * i] = x; };
    switch (kind) {
        case kUniform:
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) set(i, j, r.symmetric());
            break;
        case kCorrelation: {  // as torvex hands it over: float data, raw cross products
            // Between 3 and 32 observations, so orders above the observation count give singular
            // matrices.
            const int m = 3 + r.below(30);
            std::vector<float> x(static_cast<std::size_t>(n) * m);
            for (int o = 0; o < m; ++o) {
                const double f = r.symmetric();
                // The per-observation factor f enters the variables with v % 3 of 1 or 2 and
                // correlates them. Variables with v % 3 == 0 get only their own noise.
                for (int v = 0; v < n; ++v) x[o + m * v] = static_cast<float>(v + f * (v % 3) + r.symmetric());
            }
            std::vector<double> mean(n), cov(static_cast<std::size_t>(n) * n);
            for (int p = 0; p < n; ++p) {
                double s = 0.0;
                for (int o = 0; o < m; ++o) s += x[o + m * p];
                mean[p] = s / m;
            }
            for (int q = 0; q < n; ++q)
                for (int p = q; p < n; ++p) {
                    double s = 0.0;
                    for (int o = 0; o < m; ++o) s += static_cast<double>(x[o + m * p]) * x[o + m * q];
                    // Covariance comes from raw cross products minus the product of means, not
                    // from centred data.
                    cov[p + n * q] = s / m - mean[p] * mean[q];
                }
            for (int q = 0; q < n; ++q)
                for (int p = q; p < n; ++p)
                    set(p, q, p == q ? 1.0 : cov[p + n * q] / std::sqrt(cov[p + n * p] * cov[q + n * q]));
            break;
        }
        case kClustered: {  // clusters of nearly equal eigenvalues, 1e-15 to 1e-8 apart
            std::vector<double> lambda(n);
            const double gaps[] = {0.0, 1e-15, 1e-12, 1e-10, 1e-8};
            double centre = r.symmetric() * 4.0;
            for (int k = 0; k < n; ++k) {
                // A new centre starts with chance one in three. A drawn gap of 0 repeats an
                // eigenvalue exactly.
                if (r.below(3) == 0) centre = r.symmetric() * 4.0;
                lambda[k] = centre + gaps[r.below(5)] * r.symmetric();
            }
            a = with_spectrum(r, n, lambda);
            break;
        }
        case kRepeated: {  // a few distinct eigenvalues, each repeated, small integers
            std::vector<double> lambda(n);
            // Each eigenvalue is 0, 1 or 2.
            for (int k = 0; k < n; ++k) lambda[k] = static_cast<double>(r.below(3));
            a = with_spectrum(r, n, lambda);
            if (r.below(4) == 0)  // or a multiple of the identity, exactly
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) a[i + n * j] = i == j ? lambda[0] : 0.0;
            break;
        }
        case kDiagonal:
            // Diagonal entries are -1, 0, 1 or 2, and the off-diagonals stay zero.
            for (int i = 0; i < n; ++i) set(i, i, static_cast<double>(r.below(4)) - 1.0);
            break;
        case kZeroColumns:
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) set(i, j, r.symmetric());
            // About one column in three is cleared except for a new diagonal, and set mirrors that
            // into the row.
            for (int k = 0; k < n; ++k)
                if (r.below(3) == 0)
                    for (int i = 0; i < n; ++i) set(i, k, i == k ? r.symmetric() : 0.0);
            break;
        case kSparseInteger:  // exact arithmetic: Sturm terms that are exactly zero
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) set(i, j, r.below(2) ? static_cast<double>(r.below(5)) - 2.0 : 0.0);
            break;
        case kGraded: {
            const double g = 0.5 + 2.5 * r.uniform();
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) set(i, j, r.symmetric() * std::pow(10.0, -g * (i + j)));
            break;
        }
        case kScaled: {  // squares underflow or overflow
            const double scale[] = {1e-160, 1e-300, 1e150, 1e300};
            const double f = scale[r.below(4)];
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) set(i, j, r.symmetric() * f);
            break;
        }
        case kSpecialValues:
            for (int j = 0; j < n; ++j)
                for (int i = j; i < n; ++i) set(i, j, r.symmetric());
            // One or two random positions, possibly the same one, get special values, mirrored
            // into both triangles.
            for (int k = 1 + r.below(2); k > 0; --k)
                set(r.below(n), r.below(n), kSpecial[r.below(sizeof kSpecial / sizeof kSpecial[0])]);
            break;
        // kKinds only counts the kinds. Asked for, it returns the zero matrix.
        case kKinds:
            break;
    }
    return a;
}

}  // namespace torvex_test

#endif
