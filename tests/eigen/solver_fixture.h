// One call of EIGRS on arrays filled with sentinels, so that every position the call must
// leave alone can be checked afterwards.
#ifndef TORVEX_TESTS_SOLVER_FIXTURE_H
#define TORVEX_TESTS_SOLVER_FIXTURE_H

#include "data/test_util.h"
#include "eigrs.h"

#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace torvex_test {

struct Problem {
    int N, LDA, M, MV;
    double EPS = 1.0e-7;
    int IER = 0;
    std::vector<double> A, WK1, E, V;
    std::vector<int> WK2;

    // rows: the lower triangle row by row ({a11}, {a21, a22}, ...); the strict upper triangle
    // holds sentinels.
    Problem(int n, int lda, int m, int mv, std::initializer_list<std::initializer_list<double>> rows = {})
        : N(n), LDA(lda), M(m), MV(mv),
          A(static_cast<std::size_t>(lda) * (n > 0 ? n : 1), sentinel_double()),
          WK1(static_cast<std::size_t>(lda) * 7, sentinel_double()),
          E(static_cast<std::size_t>(lda) + 2, sentinel_double()),
          V(static_cast<std::size_t>(lda) * (lda + 1), sentinel_double()),
          WK2(static_cast<std::size_t>(lda) + 2, kSentinelInt) {
        int i = 1;
        for (auto row : rows) {
            if (i > n) break;  // rows beyond the order are ignored
            int j = 1;
            for (double x : row) a(i, j++) = x;
            ++i;
        }
    }
    static Problem full(int n, int m, int mv, const std::vector<double>& lower_rowwise) {
        Problem p(n, n, m, mv);
        std::size_t at = 0;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= i; ++j) p.a(i, j) = lower_rowwise[at++];
        return p;
    }
    double& a(int i, int j) { return A[(i - 1) + static_cast<std::size_t>(LDA) * (j - 1)]; }
    double& wk1(int i, int j) { return WK1[(i - 1) + static_cast<std::size_t>(LDA) * (j - 1)]; }
    double& v(int i, int k) { return V[(i - 1) + static_cast<std::size_t>(LDA) * (k - 1)]; }
    double& e(int k) { return E[k - 1]; }

    void run() {
        torvex_internal::EIGRS(A.data(), N, LDA, M, MV, &EPS, WK1.data(), WK2.data(), E.data(),
                               V.data(), &IER);
    }
    // run() with standard output captured; returns what was written
    std::string run_captured() {
        StdoutCapture cap;
        cap.start();
        run();
        return cap.stop();
    }
};

inline int iabs(int x) { return x < 0 ? -x : x; }

}  // namespace torvex_test

#endif
