// The optimised phases against their straightforward forms in tests/reference: thousands of
// matrices of every order, hard kinds and special values included, must give the same bits in
// every array the phases write or leave alone. The moments too: each of their sums keeps its
// order of accumulation, so they are compared bit for bit as well (NaN payloads aside, below).
#include "data/matrix_kinds.h"
#include "data/test_util.h"
#include "reference/reference.h"
#include "reference/reference_moments.h"

#include "eigrs.h"
#include "moments.h"
#include "phases.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace torvex_test;
using torvex_internal::kD;
using torvex_internal::kE;

namespace {

// Compares two arrays bit for bit; reports the first difference. With kAnyNaN a NaN matches
// any NaN: where both operands of a multiplication or subtraction are NaN, the one that comes out
// depends on the operand order the compiler or the vector code chose (see the moments below).
constexpr bool kAnyNaN = true;
::testing::AssertionResult same_array(const char* what, const std::vector<double>& got,
                                      const std::vector<double>& want, bool any_nan = false) {
    for (std::size_t i = 0; i < want.size(); ++i)
        if (bits(got[i]) != bits(want[i]) && !(any_nan && std::isnan(got[i]) && std::isnan(want[i])))
            return ::testing::AssertionFailure() << what << "[" << i << "]: " << same_bits(got[i], want[i]).message();
    return ::testing::AssertionSuccess();
}

// The lower triangle of a into an LDA x n array whose other positions hold sentinels.
std::vector<double> stored(const std::vector<double>& a, int n, int lda) {
    std::vector<double> A(static_cast<std::size_t>(lda) * n, sentinel_double());
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) A[i + static_cast<std::size_t>(lda) * j] = a[i + n * j];
    return A;
}

constexpr int kPerKindAndOrder = 60;

TEST(Equivalence, TridiagonaliseMatchesTheReferenceBitForBit) {
    Random r(0x5eed0001);
    int compared = 0;
    for (int kind = 0; kind < kKinds; ++kind)
        for (int n = 3; n <= 10; ++n)
            for (int rep = 0; rep < kPerKindAndOrder; ++rep) {
                const std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), n);
                const int lda = rep % 2 ? 10 : n;
                SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                             std::to_string(rep));
                std::vector<double> A = stored(a, n, lda), Aref = A;
                std::vector<double> WK1(static_cast<std::size_t>(lda) * 7, sentinel_double()), WK1ref = WK1;
                torvex_internal::tridiagonalise(A.data(), n, lda, WK1.data());
                torvex_reference::tridiagonalise(Aref.data(), n, lda, WK1ref.data());
                ASSERT_TRUE(same_array("A", A, Aref));
                ASSERT_TRUE(same_array("WK1", WK1, WK1ref));
                ++compared;
            }
    EXPECT_EQ(compared, kKinds * 8 * kPerKindAndOrder);
}

// WK1 (leading dimension lda, unused rows sentinels) after the straightforward reduction of a.
std::vector<double> reduced(const std::vector<double>& a, int n, int lda) {
    std::vector<double> A = stored(a, n, lda), WK1(static_cast<std::size_t>(lda) * 7, sentinel_double());
    torvex_reference::tridiagonalise(A.data(), n, lda, WK1.data());
    return WK1;
}

// Bisection on T with diagonal d and subdiagonal e: E, the returned tolerance and WK1 agree for
// both ends of the spectrum, several counts of wanted eigenvalues and tolerances. With EPS = 0
// every search runs until the midpoint meets an end.
void expect_same_bisection(const std::vector<double>& d, const std::vector<double>& e, int lda, int* compared) {
    const int n = static_cast<int>(d.size());
    std::vector<double> WK1(static_cast<std::size_t>(lda) * 7, sentinel_double());
    for (int i = 0; i < n; ++i) WK1[i + static_cast<std::size_t>(lda) * (kD - 1)] = d[i];
    for (int i = 0; i < n - 1; ++i) WK1[i + static_cast<std::size_t>(lda) * (kE - 1)] = e[i];
    for (int M : {n, -n, 1, -1, (n + 1) / 2, -(n / 2 + 1)})
        // 2 and inf: no halving at all; 2^-47 and 1.5 2^-48: the play at its smallest tolerances,
        // where the last points of a search lie closest together
        for (double EPS : {1e-7, 0.0, 1e-16, 1e-3, 2.0, kInf, 0x1p-47, 0x1.8p-48}) {
            SCOPED_TRACE("M " + std::to_string(M) + ", EPS " + std::to_string(EPS));
            std::vector<double> W = WK1, Wref = WK1;
            std::vector<double> E(n + 2, sentinel_double()), Eref = E;
            const double tau = torvex_internal::bisect(n, lda, M, EPS, W.data(), E.data());
            const double tauref = torvex_reference::bisect(n, lda, M, EPS, Wref.data(), Eref.data());
            ASSERT_TRUE(same_bits(tau, tauref));
            ASSERT_TRUE(same_array("E", E, Eref));
            ASSERT_TRUE(same_array("WK1", W, Wref));
            ++*compared;
        }
}

TEST(Equivalence, BisectionOfReducedMatricesMatchesTheReferenceBitForBit) {
    Random r(0x5eed0002);
    int compared = 0;
    for (int kind = 0; kind < kKinds; ++kind)
        for (int n = 3; n <= 10; ++n)
            for (int rep = 0; rep < kPerKindAndOrder; ++rep) {
                const std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), n);
                SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                             std::to_string(rep));
                const std::vector<double> WK1 = reduced(a, n, n);
                std::vector<double> d(WK1.begin() + (kD - 1) * n, WK1.begin() + kD * n);
                std::vector<double> e(WK1.begin() + (kE - 1) * n, WK1.begin() + (kE - 1) * n + n - 1);
                expect_same_bisection(d, e, rep % 2 ? 10 : n, &compared);
                if (HasFatalFailure()) return;
            }
    EXPECT_EQ(compared, kKinds * 8 * kPerKindAndOrder * 48);
}

TEST(Equivalence, BisectionOfGivenTridiagonalsMatchesTheReferenceBitForBit) {
    // Orders 2..10; small integers (terms exactly zero, zero and repeated subdiagonals), dyadic
    // values, wide ranges and special values.
    Random r(0x5eed0003);
    int compared = 0;
    for (int n = 2; n <= 10; ++n)
        for (int rep = 0; rep < 6 * kPerKindAndOrder; ++rep) {
            std::vector<double> d(n), e(n - 1);
            const int flavour = rep % 6;
            for (int i = 0; i < n; ++i) {
                switch (flavour) {
                    case 0: d[i] = static_cast<double>(r.below(5)) - 2.0; break;
                    case 1: d[i] = static_cast<double>(r.below(9) - 4) * 0.25; break;
                    case 2: d[i] = r.symmetric(); break;
                    case 3: d[i] = r.symmetric() * std::pow(2.0, r.below(200) - 100); break;
                    case 4: d[i] = 1.0; break;
                    default: d[i] = r.below(4) ? r.symmetric() : kSpecial[r.below(9)]; break;
                }
                if (i < n - 1) {
                    switch (flavour) {
                        case 0: e[i] = r.below(3) ? static_cast<double>(r.below(5)) - 2.0 : 0.0; break;
                        case 1: e[i] = static_cast<double>(r.below(5) - 2) * 0.5; break;
                        case 2: e[i] = r.below(4) ? r.symmetric() : 0.0; break;
                        case 3: e[i] = r.symmetric() * std::pow(2.0, r.below(200) - 100); break;
                        case 4: e[i] = r.below(2) ? 1e-9 * r.symmetric() : 0.0; break;
                        default: e[i] = r.below(4) ? r.symmetric() : kSpecial[r.below(9)]; break;
                    }
                }
            }
            SCOPED_TRACE("order " + std::to_string(n) + ", case " + std::to_string(rep));
            expect_same_bisection(d, e, rep % 3 ? n : 10, &compared);
            if (HasFatalFailure()) return;
        }
    EXPECT_EQ(compared, 9 * 6 * kPerKindAndOrder * 48);
}

// The search played on estimates stands only where every count agrees with it: steered by good,
// poor and absurd estimates alike, the bisection gives the reference's bits. Exact estimates hold
// for spectra that stand apart; estimates off by a hundredth of the norm are caught there. (They
// can hold elsewhere: a tight cluster at an end of the first bracket is approached from one side
// only, and every count falls as the wrong estimate says.)
TEST(Equivalence, BisectionSteeredByAnyEstimatesMatchesTheReferenceBitForBit) {
    Random r(0x5eed0005);
    int compared = 0, held_exact = 0, held_off = 0, exact_cases = 0;
    for (int kind = 0; kind < kKinds; ++kind)
        for (int n = 3; n <= 10; ++n)
            for (int rep = 0; rep < kPerKindAndOrder; ++rep) {
                const std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), n);
                SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                             std::to_string(rep));
                const int lda = rep % 2 ? 10 : n;
                const std::vector<double> WK1 = reduced(a, n, lda);
                // the eigenvalues to the last bit, descending
                std::vector<double> exact(n), W0 = WK1;
                torvex_reference::bisect(n, lda, n, 0.0, W0.data(), exact.data());
                double norm = 0.0;
                for (int k = 0; k < n; ++k) norm = std::max(norm, std::fabs(exact[k]));
                const double finite = std::isfinite(norm) ? norm : 1.0;
                enum { kExact, kNear, kOff, kReversed, kZero, kNaN, kWays };
                for (int way = 0; way < kWays; ++way) {
                    std::vector<double> est(exact);
                    for (int k = 0; k < n; ++k) {
                        switch (way) {
                            case kNear: est[k] += 1e-9 * finite * r.symmetric(); break;
                            case kOff: est[k] += 1e-2 * finite; break;
                            case kReversed: est[k] = exact[n - 1 - k]; break;
                            case kZero: est[k] = 0.0; break;
                            case kNaN: est[k] = kNaN; break;
                            default: break;
                        }
                    }
                    for (int M : {n, -n, (n + 1) / 2, -1}) {
                        SCOPED_TRACE("estimates " + std::to_string(way) + ", M " + std::to_string(M));
                        std::vector<double> W = WK1, Wref = WK1;
                        std::vector<double> E(n + 2, sentinel_double()), Eref = E;
                        bool held = false;
                        const double tau = torvex_internal::bisect_steered(n, lda, M, 1e-7, W.data(), E.data(), est.data(), &held);
                        const double tauref = torvex_reference::bisect(n, lda, M, 1e-7, Wref.data(), Eref.data());
                        ASSERT_TRUE(same_bits(tau, tauref));
                        ASSERT_TRUE(same_array("E", E, Eref));
                        ASSERT_TRUE(same_array("WK1", W, Wref));
                        if (M == n && way == kExact && kind == kUniform) {
                            ++exact_cases;
                            held_exact += held;
                        }
                        if (way == kOff && kind == kUniform && held) ++held_off;
                        ++compared;
                    }
                }
                if (HasFatalFailure()) return;
            }
    EXPECT_EQ(compared, kKinds * 8 * kPerKindAndOrder * 6 * 4);
#if defined(__SSE2__)
    constexpr bool kPlays = true;
#else
    constexpr bool kPlays = false;  // no play without SSE2: the searches are the tree search's
#endif
    if (kPlays) {
        EXPECT_GE(held_exact, exact_cases * 9 / 10);  // the play stands where it should
    }
    EXPECT_EQ(held_off, 0);                        // and falls where it must
}

// What the play's settled counts rest on: a Sturm count in floating point is the exact number
// of eigenvalues above x wherever x lies farther than 2^-48 ||T|| from each of them. Checked at
// random points and at points 2^-46 ||T|| to 3 * 2^-46 ||T|| either side of every eigenvalue (the
// eigenvalues of the count itself, to the last bit, lie within 2^-48 ||T|| of the true ones),
// for every kind but the special values, scaled to ||T|| from 1e-250 to 1e140.
TEST(Equivalence, SturmCountIsExactAwayFromTheEigenvalues) {
    Random r(0x5eed0009);
    int points = 0;
    for (int kind = 0; kind < kKinds; ++kind) {
        if (kind == kSpecialValues) continue;
        for (int n = 2; n <= 10; ++n)
            for (int rep = 0; rep < kPerKindAndOrder / 3; ++rep) {
                std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), n);
                const double scale[] = {1.0, 1e-250, 1e140, 3e-7};
                for (double& x : a) x *= scale[rep % 4];
                if (kind == kScaled) continue;  // scaled to the limits of the argument above instead
                std::vector<double> W = reduced(a, n, n), exact(n), W0 = W;
                torvex_reference::bisect(n, n, n, 0.0, W0.data(), exact.data());
                const double* d = W0.data() + (torvex_internal::kD - 1) * n;
                const double* e2 = W0.data() + (torvex_internal::kE2 - 1) * n;
                double norm = 0.0;
                for (int i = 0; i < n; ++i) {
                    const double e = W0[i], before = i > 0 ? std::fabs(W0[i - 1]) : 0.0;
                    norm = std::max(norm, before + std::fabs(d[i]) + (i < n - 1 ? std::fabs(e) : 0.0));
                }
                if (!(norm > 0x1p-900 && norm < 0x1p500)) continue;  // outside the argument
                std::vector<double> xs;
                for (int k = 0; k < 8; ++k) xs.push_back(norm * r.symmetric());
                for (double lambda : exact)
                    for (int j = 1; j <= 3; ++j)
                        for (double side : {-1.0, 1.0}) xs.push_back(lambda + side * j * 0x1p-46 * norm);
                for (double x : xs) {
                    bool clear = true;
                    int above = 0;
                    for (double lambda : exact) {
                        clear = clear && std::fabs(x - lambda) >= 0x1p-46 * norm;
                        above += lambda > x;
                    }
                    if (!clear) continue;
                    SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                                 std::to_string(rep));
                    ASSERT_EQ(torvex_reference::sturm_count(n, d, e2, x), above) << "at " << x;
                    ++points;
                }
            }
    }
    EXPECT_GT(points, 10000);
}

// The play takes most of its counts for granted where the ends of the searches enclose every
// eigenvalue; the ends themselves must be counted. Estimates exact but for one, placed just
// across the last trial point of its search, turn the play's last decision of that search and
// nothing before it: the play must fall, whichever way the decision turned (an outer or an
// inner end assumed wrongly), and the searches give the reference's bits.
TEST(Equivalence, BisectionPlayWithOneLastDecisionTurnedFalls) {
    Random r(0x5eed0008);
    int compared = 0, fell = 0;
    const Kind kinds[] = {kUniform, kCorrelation, kClustered, kGraded};
    for (Kind kind : kinds)
        for (int n = 3; n <= 10; ++n)
            for (int rep = 0; rep < kPerKindAndOrder / 6; ++rep) {
                const std::vector<double> a = make_matrix(r, kind, n);
                const std::vector<double> WK1 = reduced(a, n, n);
                std::vector<double> exact(n), W0 = WK1;
                torvex_reference::bisect(n, n, n, 0.0, W0.data(), exact.data());
                for (int M : {n, -n})
                    for (int i = 1; i <= n; ++i) {
                        SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                                     std::to_string(rep) + ", M " + std::to_string(M) + ", search " + std::to_string(i));
                        // the last trial point of search i, if it took any: the searches up to
                        // it are those of the whole run
                        std::vector<double> Wi = WK1, Ei(n), trials(64 * n);
                        int ntrials = 0, before = 0;
                        if (i > 1)
                            torvex_reference::bisect(n, n, M > 0 ? i - 1 : 1 - i, 1e-7, Wi.data(), Ei.data(), trials.data(), &before);
                        Wi = WK1;
                        torvex_reference::bisect(n, n, M > 0 ? i : -i, 1e-7, Wi.data(), Ei.data(), trials.data(), &ntrials);
                        if (ntrials == before) continue;
                        const double last = trials[ntrials - 1], result = Ei[i - 1];
                        if (!(last != result)) continue;
                        std::vector<double> est(exact);
                        const int k = M > 0 ? i - 1 : n - i;  // its place among all, descending
                        est[k] = last + (last - result) * 1e-3;  // across the last trial point
                        std::vector<double> W = WK1, Wref = WK1;
                        std::vector<double> E(n, sentinel_double()), Eref = E;
                        bool held = true;
                        torvex_internal::bisect_steered(n, n, M, 1e-7, W.data(), E.data(), est.data(), &held);
                        torvex_reference::bisect(n, n, M, 1e-7, Wref.data(), Eref.data());
                        ASSERT_TRUE(same_array("E", E, Eref));
                        ASSERT_TRUE(same_array("WK1", W, Wref));
                        EXPECT_FALSE(held);
                        fell += !held;
                        ++compared;
                    }
            }
    EXPECT_GT(compared, 4 * 8 * (kPerKindAndOrder / 6) * 8);
    EXPECT_EQ(fell, compared);
}

// Inverse iteration two vectors at a time, the last pair or the last vector alone leaving its
// factor in WK1: V, every column of WK1 and WK2 as the vectors one after another leave them, for
// tridiagonals with zero pivots, ties, coinciding eigenvalues and both signs of MV.
TEST(Equivalence, InverseIterationMatchesTheReferenceBitForBit) {
    Random r(0x5eed0006);
    int compared = 0;
    for (int n = 2; n <= 16; ++n)
        for (int rep = 0; rep < 4 * kPerKindAndOrder; ++rep) {
            const int lda = n + rep % 3;
            int mv = 1 + r.below(n);
            if (rep % 2) mv = -mv;
            std::vector<double> WK1(static_cast<std::size_t>(lda) * 7);
            for (double& x : WK1) x = rep % 5 == 0 ? static_cast<double>(r.below(5)) - 2.0 : r.symmetric();
            std::vector<double> E(n);
            for (double& x : E) x = rep % 7 == 0 ? 1.0 : 2.0 * r.symmetric();
            if (rep % 11 == 0)
                for (double& x : E) x = E[0];
            const double tau = rep % 3 ? 1e-16 : 0.5;
            SCOPED_TRACE("order " + std::to_string(n) + ", MV " + std::to_string(mv) + ", case " + std::to_string(rep));
            std::vector<double> W = WK1, Wref = WK1;
            std::vector<double> V(static_cast<std::size_t>(lda) * n + 2, sentinel_double()), Vref = V;
            std::vector<int> WK2(n + 1, kSentinelInt), WK2ref = WK2;
            torvex_internal::inverse_iterate(n, lda, mv, tau, W.data(), WK2.data(), E.data(), V.data());
            torvex_reference::inverse_iterate(n, lda, mv, tau, Wref.data(), WK2ref.data(), E.data(), Vref.data());
            ASSERT_TRUE(same_array("V", V, Vref));
            ASSERT_TRUE(same_array("WK1", W, Wref));
            ASSERT_EQ(WK2, WK2ref);
            ++compared;
        }
    EXPECT_EQ(compared, 15 * 4 * kPerKindAndOrder);
}

TEST(Equivalence, WholeSolverMatchesTheReferencePhasesBitForBit) {
    // EIGRS against the reference phases in its order: reduction, bisection, inverse iteration,
    // back-transformation. V NaN for NaN: which of two NaN operands an
    // operation passes on is the compiler's choice, and a host sees V only through RES, which
    // holds every NaN as one pattern.
    Random r(0x5eed0004);
    int compared = 0;
    for (int kind = 0; kind < kKinds; ++kind)
        for (int n = 3; n <= 10; ++n)
            for (int rep = 0; rep < kPerKindAndOrder; ++rep) {
                const std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), n);
                const int M = rep % 2 ? n : -n;
                const int MV = rep % 4 == 0 ? -n : rep % 4 == 1 ? n : rep % 4 == 2 ? (M + M / 4) / 2 : -1;
                SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                             std::to_string(rep));
                const int lda = 10;
                std::vector<double> A = stored(a, n, lda), Aref = A;
                std::vector<double> WK1(lda * 7, sentinel_double()), WK1ref = WK1;
                std::vector<double> E(lda + 1, sentinel_double()), Eref = E;
                std::vector<double> V(lda * lda, sentinel_double()), Vref = V;
                std::vector<int> WK2(lda, kSentinelInt), WK2ref = WK2;
                double EPS = 1e-7;
                int IER = 0;
                torvex_internal::EIGRS(A.data(), n, lda, M, MV, &EPS, WK1.data(), WK2.data(), E.data(), V.data(), &IER);
                torvex_reference::tridiagonalise(Aref.data(), n, lda, WK1ref.data());
                const double tau = torvex_reference::bisect(n, lda, M, 1e-7, WK1ref.data(), Eref.data());
                torvex_reference::inverse_iterate(n, lda, MV, tau, WK1ref.data(), WK2ref.data(), Eref.data(), Vref.data());
                torvex_reference::back_transform(Aref.data(), n, lda, MV, tau, WK1ref.data(), Eref.data(), Vref.data());
                ASSERT_EQ(IER, 0);
                ASSERT_TRUE(same_array("A", A, Aref));
                ASSERT_TRUE(same_array("WK1", WK1, WK1ref));
                ASSERT_TRUE(same_array("E", E, Eref));
                ASSERT_TRUE(same_array("V", V, Vref, kAnyNaN));
                ASSERT_EQ(WK2, WK2ref);
                ++compared;
            }
    EXPECT_EQ(compared, kKinds * 8 * kPerKindAndOrder);
}

// Order 2 settles its vectors in registers: they, WK1 and WK2 must be those of the phases it
// stands in for, the reference inverse iteration and back-transformation after the closed form,
// for every kind, both ends of the spectrum and every MV (coinciding eigenvalues included).
TEST(Equivalence, OrderTwoVectorsMatchTheReferencePhasesBitForBit) {
    Random r(0x5eed0007);
    int compared = 0;
    const int kMs[] = {2, -2, 1, -1};
    for (int kind = 0; kind < kKinds; ++kind)
        for (int rep = 0; rep < 4 * kPerKindAndOrder; ++rep) {
            const std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), 2);
            const int M = kMs[rep % 4];
            const int mabs = M < 0 ? -M : M;
            const int MV = (rep / 4 % (2 * mabs + 1)) - mabs;  // -|M| .. |M|
            const int lda = 2 + rep % 3;
            SCOPED_TRACE(std::string(kKindNames[kind]) + ", M " + std::to_string(M) + ", MV " + std::to_string(MV) +
                         ", case " + std::to_string(rep));
            std::vector<double> A = stored(a, 2, lda), Aref = A;
            std::vector<double> WK1(lda * 7, sentinel_double()), WK1ref = WK1;
            std::vector<double> E(3, sentinel_double()), Eref = E;
            std::vector<double> V(lda * 2 + 1, sentinel_double()), Vref = V;
            std::vector<int> WK2(2, kSentinelInt), WK2ref = WK2;
            double EPS = 1e-7, EPSref = 1e-7;
            int IER = 0, IERref = 0;
            torvex_internal::EIGRS(A.data(), 2, lda, M, MV, &EPS, WK1.data(), WK2.data(), E.data(), V.data(), &IER);
            // the reference: the closed form alone, then the straightforward phases
            torvex_internal::EIGRS(Aref.data(), 2, lda, M, 0, &EPSref, WK1ref.data(), WK2ref.data(), Eref.data(),
                                   Vref.data(), &IERref);
            const double a11 = a[0], g = a[1], a22 = a[3];
            const double tau = 1.0e-16 * std::max(std::fabs(a11) + std::fabs(g), std::fabs(g) + std::fabs(a22));
            if (MV != 0) {
                WK1ref[0 + (kD - 1) * lda] = a11;
                WK1ref[1 + (kD - 1) * lda] = a22;
                torvex_reference::inverse_iterate(2, lda, MV, tau, WK1ref.data(), WK2ref.data(), Eref.data(),
                                                  Vref.data());
                torvex_reference::back_transform(Aref.data(), 2, lda, MV, tau, WK1ref.data(), Eref.data(),
                                                 Vref.data());
            }
            ASSERT_EQ(IER, 0);
            ASSERT_TRUE(same_array("A", A, Aref));
            ASSERT_TRUE(same_array("WK1", WK1, WK1ref, kAnyNaN));
            ASSERT_TRUE(same_array("E", E, Eref));
            ASSERT_TRUE(same_array("V", V, Vref, kAnyNaN));
            ASSERT_EQ(WK2, WK2ref);
            ++compared;
        }
    EXPECT_EQ(compared, kKinds * 4 * kPerKindAndOrder);
}

// ---- moments --------------------------------------------------------------------------------
//
// Same bits, except that a NaN may come out with another NaN's sign or payload: where both
// operands of an addition or multiplication are NaN the result is one of them, and which one
// depends on how the compiler orders the operands of the commutative operation. The
// straightforward form itself differs there between the optimised and the debugging build.

// Bit for bit, or NaN for NaN.
template <class T>
::testing::AssertionResult same_value(T got, T want) {
    if (std::isnan(got) && std::isnan(want)) return ::testing::AssertionSuccess();
    return same_bits(got, want);
}

using torvex_internal::Storage;

const std::uint32_t kFloatNaNs[] = {0xffc00000u, 0x7fc00123u, 0xff800001u, 0x7f800fffu};
float float_from_bits(std::uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

Storage sentinel_storage() {
    Storage w;
    std::memset(&w, 0xA5, sizeof w);  // no computation yields this pattern
    return w;
}

TEST(Equivalence, MomentsMatchTheReferenceBitForBit) {
    Random r(0x5eed0005);
    int compared = 0;
    for (int rep = 0; rep < 4000; ++rep) {
        const int NVAR = 1 + r.below(20), NOBS = r.below(101);
        std::int32_t ICTL[TORVEX_ICTL_SIZE];
        for (std::int32_t& f : ICTL) f = kSentinelInt;
        ICTL[TORVEX_ICTL_NVAR] = NVAR;
        ICTL[TORVEX_ICTL_NOBS] = NOBS;
        // mostly selected; sometimes very few observations, sometimes flags other than 0 and 1
        const int obs_bias = r.below(4);
        int n = 0;
        for (int v = 0; v < NVAR; ++v) {
            int f = r.below(3) ? 1 : (r.below(2) ? 0 : 2);
            if (f == 1 && n == 10) f = 0;
            n += f == 1;
            ICTL[TORVEX_ICTL_VARFLAG + v] = f;
        }
        for (int o = 0; o < NOBS; ++o)
            ICTL[TORVEX_ICTL_OBSFLAG + o] = obs_bias == 0 ? (r.below(10) == 0 ? 1 : 0) : (r.below(5) ? 1 : -1);
        float DAT[TORVEX_DAT_SIZE];
        const int data_kind = r.below(5);
        for (int at = 0; at < TORVEX_DAT_SIZE; ++at) {
            switch (data_kind) {
                case 0: DAT[at] = static_cast<float>(r.symmetric() * 100.0); break;
                case 1: DAT[at] = static_cast<float>(r.below(7) - 3); break;               // exact sums
                case 2: DAT[at] = static_cast<float>(1e6 + r.symmetric()); break;          // cancellation
                case 3: DAT[at] = static_cast<float>(r.symmetric() * std::pow(2.0, r.below(200) - 100)); break;
                default:  // selected or not; NaNs of both signs and several payloads meet
                    if (r.below(8)) DAT[at] = static_cast<float>(r.symmetric());
                    else if (r.below(3)) DAT[at] = static_cast<float>(kSpecial[r.below(9)]);
                    else DAT[at] = float_from_bits(kFloatNaNs[r.below(4)]);
                    break;
            }
        }
        if (r.below(3) == 0)  // constant variables
            for (int at = 0; at < TORVEX_DAT_SIZE; ++at) DAT[at] = DAT[at - at % (NOBS ? NOBS : 1)];
        for (bool wide : {false, true}) {
            SCOPED_TRACE("case " + std::to_string(rep) + (wide ? ", wide" : ", two lanes"));

            Storage w = sentinel_storage(), wref = sentinel_storage();
            float RES[TORVEX_RES_SIZE], RESref[TORVEX_RES_SIZE];
            for (int k = 0; k < TORVEX_RES_SIZE; ++k) RES[k] = RESref[k] = sentinel_float();
            int nn, m, nref, mref;
            torvex_internal::read_flags(ICTL, NVAR, NOBS, w, &nn, &m);
            torvex_reference::read_flags(ICTL, NVAR, NOBS, wref, &nref, &mref);
            ASSERT_EQ(nn, nref);
            ASSERT_EQ(m, mref);
            ASSERT_EQ(nn, n);
            torvex_internal::moments_path(DAT, NVAR, NOBS, nn, m, w, RES, wide);
            torvex_reference::moments(DAT, NVAR, NOBS, nref, mref, wref, RESref);
            for (int k = 0; k < TORVEX_RES_SIZE; ++k) {  // positions left alone keep the sentinel exactly
                if (bits(RESref[k]) == bits(sentinel_float())) ASSERT_EQ(bits(RES[k]), bits(RESref[k])) << "RES[" << k << "]";
                else ASSERT_TRUE(same_value(RES[k], RESref[k])) << "RES[" << k << "]";
            }
            for (int v = 0; v < NVAR; ++v) ASSERT_EQ(w.varFlags[v], wref.varFlags[v]);
            for (int o = 0; o < NOBS; ++o) ASSERT_EQ(w.obsFlags[o], wref.obsFlags[o]);
            for (int j = 0; j < m; ++j)
                for (int p = 0; p < nn; ++p)
                    ASSERT_TRUE(same_bits(w.XSEL[p + torvex_internal::kLdX * j], wref.XSEL[p + torvex_internal::kLdX * j])) << "XSEL(" << p + 1 << "," << j + 1 << ")";
            for (int p = 0; p < nn; ++p) ASSERT_TRUE(same_value(w.XMEAN[p], wref.XMEAN[p])) << "XMEAN(" << p + 1 << ")";
            for (int q = 0; q < nn; ++q)
                for (int p = 0; p < nn; ++p) {
                    ASSERT_TRUE(same_value(w.COV[p + torvex_internal::kLd * q], wref.COV[p + torvex_internal::kLd * q])) << "COV(" << p + 1 << "," << q + 1 << ")";
                    ASSERT_TRUE(same_value(w.COR[p + torvex_internal::kLd * q], wref.COR[p + torvex_internal::kLd * q])) << "COR(" << p + 1 << "," << q + 1 << ")";
                }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 8000);
}

}  // namespace
