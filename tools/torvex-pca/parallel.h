// parallel.h - Horn's parallel analysis for torvex-pca: the eigenvalues of tables of independent
// standard normal values of the analysed shape, each table analysed by torvex as a host would.
//
// Reproducible: replicate r draws from its own stream, seeded from the given seed and r alone, and the
// normal values are made by arithmetic written here (no distribution of the standard library,
// whose bits differ between implementations), so a seed gives the same figures whatever the
// number of threads and on every platform that rounds as IEEE 754 prescribes.
#ifndef TORVEX_TOOL_PARALLEL_H
#define TORVEX_TOOL_PARALLEL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex_tool {

// SplitMix64: a 64-bit state advanced by a constant, and a mix of it.
class Stream {
public:
    explicit Stream(std::uint64_t state) : state_(state) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

// The stream of replicate r under seed.
Stream replicate_stream(std::uint64_t seed, std::uint64_t r);

// The natural logarithm of x > 0 (finite, normal), to a few units in the last place, from
// arithmetic alone.
double log_arith(double x);

// count standard normal values from the stream (Marsaglia's polar method), into out.
void normals(Stream& stream, double* out, std::size_t count);

// The eigenvalues (largest first) of replicates tables of n variables and m observations, each
// analysed by torvex, on threads threads (0: every core): eigen[r * n + k]. False with a message
// when torvex refuses a table (it does not for 2 <= n <= 10, 1 <= m <= 100).
bool random_eigenvalues(int n, int m, std::size_t replicates, std::uint64_t seed, unsigned threads,
                        std::vector<float>* eigen, std::string* error);

// The mean and the quantile q (linear between order statistics: R's type 7) of each component.
void summarise(const std::vector<float>& eigen, int n, std::size_t replicates, double q, std::vector<double>* mean,
               std::vector<double>* upper);

}  // namespace torvex_tool

#endif
