// EIGRS as a whole: argument checks and the error record, the tolerance floor, the closed form
// of order 2, and whole calls whose results are known to the last bit.
#include "data/matrix_kinds.h"
#include "phases.h"
#include "solver_fixture.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace torvex_test;

namespace {

std::string record(int mv, int m, int n, int lda) {
    char line[128];
    std::snprintf(line, sizeof line, " (SUBR. EIGRS) INVALID ARGUMENT.%12d%12d%12d%12d\n", mv, m, n, lda);
    return line;
}

struct Rejection {
    const char* name;
    int N, LDA, M, MV;
};

const Rejection kRejections[] = {
    {"M zero", 3, 3, 0, 0},
    {"M zero with MV", 3, 3, 0, 1},
    {"LDA below N", 3, 2, 3, 3},
    {"N one", 1, 1, 1, 1},
    {"N one with room", 1, 10, 1, 1},
    {"N minus one", -1, 10, -1, 0},
    {"N zero", 0, 10, 1, 0},
    {"M beyond N", 3, 3, -4, 0},
    {"MV beyond M", 3, 3, 2, -3},
    {"MV beyond M, positive", 4, 4, -2, 3},
    {"most negative M", 2, 2, -2147483647 - 1, -2147483647 - 1},
    {"most negative MV", 4, 4, 4, -2147483647 - 1},
    {"huge N", 2147483647, 4, 1, 1},
    {"negative LDA", 3, -3, 3, 3},
};

TEST(EigrsArguments, RejectedCallsWriteTheRecordAndStatus2Only) {
    for (const Rejection& r : kRejections) {
        SCOPED_TRACE(r.name);
        Problem p(3, 4, r.M, r.MV, {{1}, {2, 3}, {4, 5, 6}});
        p.N = r.N;
        p.LDA = r.LDA;
        p.EPS = -5.0;
        const Problem before = p;
        const std::string out = p.run_captured();
        EXPECT_EQ(out, record(r.MV, r.M, r.N, r.LDA));
        EXPECT_EQ(out.size(), 81u);
        EXPECT_EQ(p.IER, 2);
        EXPECT_TRUE(same_bits(p.EPS, -5.0));  // the floor is not applied to a rejected call
        for (std::size_t i = 0; i < p.A.size(); ++i) EXPECT_EQ(bits(p.A[i]), bits(before.A[i]));
        for (std::size_t i = 0; i < p.WK1.size(); ++i) EXPECT_EQ(bits(p.WK1[i]), bits(sentinel_double()));
        for (std::size_t i = 0; i < p.E.size(); ++i) EXPECT_EQ(bits(p.E[i]), bits(sentinel_double()));
        for (std::size_t i = 0; i < p.V.size(); ++i) EXPECT_EQ(bits(p.V[i]), bits(sentinel_double()));
        for (int w : p.WK2) EXPECT_EQ(w, kSentinelInt);
    }
}

TEST(EigrsArguments, RecordLayout) {
    EXPECT_EQ(record(0, 0, 3, 3), " (SUBR. EIGRS) INVALID ARGUMENT.           0           0           3           3\n");
    Problem p(3, 3, 0, 0, {{1}, {0, 1}, {0, 0, 1}});
    EXPECT_EQ(p.run_captured(), std::string(" (SUBR. EIGRS) INVALID ARGUMENT.") + std::string(11, ' ') + "0" +
                                    std::string(11, ' ') + "0" + std::string(11, ' ') + "3" +
                                    std::string(11, ' ') + "3\n");
    Problem q(3, 3, -1, 0);
    q.N = -1;
    q.LDA = -2147483647 - 1;
    EXPECT_EQ(q.run_captured(), " (SUBR. EIGRS) INVALID ARGUMENT.           0          -1          -1 -2147483648\n");
}

TEST(EigrsArguments, AcceptedCallsWriteNoRecordAndLeaveIerAlone) {
    struct Row {
        const char* name;
        int N, LDA, M, MV;
    } rows[] = {
        {"order 2, smallest, scaled", 2, 2, -2, -2},
        {"order 2, one value", 2, 5, 1, 0},
        {"order 3, all", 3, 3, 3, 3},
        {"order 4, LDA 6, two of four", 4, 6, -2, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Problem p(r.N, r.LDA, r.M, r.MV, {{2}, {1, 3}, {0.5, 0.25, 4}, {1, 0, 0, 5}});
        p.IER = -77;
        EXPECT_EQ(p.run_captured(), "");
        EXPECT_EQ(p.IER, -77);
    }
}

TEST(EigrsArguments, ToleranceFloor) {
    struct Row {
        const char* name;
        double eps, want;
    } rows[] = {{"negative", -5.0, 1.0e-16}, {"tiny negative", -1e-300, 1.0e-16},
                {"zero", 0.0, 0.0},          {"negative zero", -0.0, -0.0},
                {"positive", 1e-7, 1e-7}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (int n : {2, 3}) {
            Problem p(n, n, n, 0, {{2}, {1, 2}, {0, 1, 2}});
            p.EPS = r.eps;
            p.run();
            EXPECT_TRUE(same_bits(p.EPS, r.want));
        }
    }
}

// Order 2 in closed form.
struct Order2 {
    const char* name;
    double a, g, b;
    int M;
    std::vector<double> want;
};

const Order2 kOrder2[] = {
    {"(2 1; 1 2) largest", 2, 1, 2, 2, {3, 1}},
    {"(2 1; 1 2) smallest", 2, 1, 2, -2, {1, 3}},
    {"(2 1; 1 2) largest alone", 2, 1, 2, 1, {3}},
    {"(2 1; 1 2) smallest alone", 2, 1, 2, -1, {1}},
    {"zero trace largest", 1, 2, -1, 2, {std::sqrt(5.0), -std::sqrt(5.0)}},
    {"zero trace smallest", 1, 2, -1, -2, {-std::sqrt(5.0), std::sqrt(5.0)}},
    {"zero trace smallest alone", 1, 2, -1, -1, {-std::sqrt(5.0)}},
    {"zero matrix", 0, 0, 0, 2, {0, 0}},
    {"zero matrix smallest", 0, 0, 0, -2, {0, 0}},
};

TEST(EigrsOrder2, RadicandRoundedBelowZeroIsHeldAtZero) {
    // neighbouring doubles on the diagonal: h^2 - delta comes out as -3.6e-15, not +2e-31
    const double a = 4.5670275480609277, b = 4.5670275480609286;
    for (int M : {2, -2}) {
        SCOPED_TRACE(M);
        Problem p(2, 2, M, 2, {{a}, {0, b}});
        p.run();
        const double h = (a + b) * 0.5;
        const int r_at = M > 0 ? 1 : 2;     // r = |h| + 0 is the larger, and delta / r within an ulp of it
        EXPECT_TRUE(same_bits(p.e(r_at), h));
        EXPECT_NEAR(p.e(3 - r_at), h, 1e-15);
        for (int i = 1; i <= 2; ++i)
            for (int k = 1; k <= 2; ++k) EXPECT_TRUE(std::isfinite(p.v(i, k)));
    }
}

TEST(EigrsOrder2, ClosedForm) {
    for (const Order2& c : kOrder2) {
        SCOPED_TRACE(c.name);
        Problem p(2, 3, c.M, 0, {{c.a}, {c.g, c.b}});
        p.run();
        EXPECT_EQ(p.IER, 0);
        for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_TRUE(same_bits(p.E[k], c.want[k])) << "E(" << k + 1 << ")";
        for (std::size_t k = c.want.size(); k < p.E.size(); ++k) EXPECT_EQ(bits(p.E[k]), bits(sentinel_double()));
        EXPECT_TRUE(same_bits(p.wk1(1, 1), c.g));
        // nothing but WK1(1,1) of the work array is touched without eigenvectors
        for (std::size_t i = 1; i < p.WK1.size(); ++i) EXPECT_EQ(bits(p.WK1[i]), bits(sentinel_double()));
        EXPECT_TRUE(same_bits(p.a(1, 1), c.a));
        EXPECT_TRUE(same_bits(p.a(2, 1), c.g));
        EXPECT_TRUE(same_bits(p.a(2, 2), c.b));
    }
}

TEST(EigrsOrder2, NegativeDefinite) {
    Problem p(2, 2, 2, 0, {{-2}, {1, -3}});
    p.run();
    EXPECT_NEAR(p.e(1), -1.381966, 5e-7);
    EXPECT_NEAR(p.e(2), -3.618034, 5e-7);
    Problem q(2, 2, -2, 0, {{-2}, {1, -3}});
    q.run();
    EXPECT_TRUE(same_bits(q.e(1), p.e(2)));
    EXPECT_TRUE(same_bits(q.e(2), p.e(1)));
}

// Whole calls with eigenvectors, every value to the last bit.
struct Whole {
    const char* name;
    int N, M, MV;
    std::vector<double> lower;                 // lower triangle row by row
    std::vector<double> E;                     // E(1..) as far as known
    std::vector<std::vector<double>> V;        // columns 1.. as far as known; empty: not checked
    std::vector<int> same_as_previous;         // V columns equal to columns of the previous row
};

const double kOne3 = 0.57735026918962573;

const Whole kWhole[] = {
    {"order 2 unit vectors", 2, 2, 2, {2, 1, 3}, {3.6180339887498949, 1.3819660112501051},
     {{0.52573111211913359, 0.85065080835203999}, {0.85065080835203999, -0.52573111211913359}}, {}},
    {"order 2 largest component 1", 2, 2, -2, {2, 1, 3}, {3.6180339887498949, 1.3819660112501051},
     {{0.61803398874989479, 1}, {1, -0.61803398874989479}}, {}},
    {"order 2 ascending", 2, -2, 2, {2, 1, 3}, {1.3819660112501051, 3.6180339887498949},
     {{0.85065080835203999, -0.52573111211913359}, {0.52573111211913359, 0.85065080835203999}}, {}},
    {"order 2 one vector", 2, 1, 1, {2, 1, 3}, {3.6180339887498949}, {{0.52573111211913359, 0.85065080835203999}}, {}},
    {"identity 3, one run",
     3, 3, 3, {1, 0, 1, 0, 0, 1}, {0.99999997019767761, 0.99999997019767761, 0.99999997019767761},
     {{kOne3, kOne3, kOne3},
      {0.42132844370674066, 0.3950269179965884, -0.81635536170332856},
      {-0.69939188527628948, 0.71457707822514382, -0.015185192948854245}}, {}},
    {"identity 3, scaled only",
     3, 3, -3, {1, 0, 1, 0, 0, 1}, {0.99999997019767761, 0.99999997019767761, 0.99999997019767761},
     {{1, 1, 1},
      {0.99999999999999989, 0.98759093947558418, 0.41606074793241454},
      {-0.65875566410852548, 1, 0.18710847725339672}}, {}},
    {"diag(2,2,2,5) ascending",
     4, -4, 4, {2, 0, 2, 0, 0, 2, 0, 0, 0, 5},
     {2.0000000298023224, 2.0000000298023224, 2.0000000298023224, 4.9999998211860586},
     {{kOne3, kOne3, kOne3, -5.7354596746473053e-9},
      {0.42132844370674066, 0.3950269179965884, -0.81635536170332856, 4.092939117604398e-9},
      {0.69939188527628948, -0.71457707822514382, 0.015185192948854336, 1.9386787167609171e-8},
      {-5.9604650696580266e-8, -5.9604650696580266e-8, -5.9604650696580266e-8, 0.99999999999999467}}, {}},
    {"diag(2,2,2,5) descending",
     4, 4, 4, {2, 0, 2, 0, 0, 2, 0, 0, 0, 5}, {4.9999998509883881},
     {{-4.9670539779987739e-8, -4.9670539779987739e-8, -4.9670539779987739e-8, 0.99999999999999634}},
     {1, 2, 3}},
    {"4x4 two of four",
     4, 4, 2, {4, 1, 3, 2, 0.2, 5, 0.5, 1, 0.3, 2}, {6.8469331022995048, 3.681742750477218},
     {{0.6231915940329491, 0.24111803418310745, 0.7267790206485869, 0.15901756463808195},
      {0.1958804373890097, 0.73754719675425129, -0.50176643605867233, 0.40729035153464443}}, {}},
    {"4x4 smallest, scaled", 4, -4, -1, {4, 1, 3, 2, 0.2, 5, 0.5, 1, 0.3, 2}, {},
     {{0.18495437889962321, -0.70007885971708594, -0.1451307299672886, 0.99999999999999989}}, {}},
};

TEST(EigrsWhole, KnownResultsToTheLastBit) {
    std::vector<std::vector<double>> previous;  // V columns of the previous row
    for (const Whole& c : kWhole) {
        SCOPED_TRACE(c.name);
        Problem p = Problem::full(c.N, c.M, c.MV, c.lower);
        p.run();
        ASSERT_EQ(p.IER, 0);
        for (std::size_t k = 0; k < c.E.size(); ++k) EXPECT_TRUE(same_bits(p.E[k], c.E[k])) << "E(" << k + 1 << ")";
        for (std::size_t k = 0; k < c.V.size(); ++k)
            for (int i = 1; i <= c.N; ++i)
                EXPECT_TRUE(same_bits(p.v(i, static_cast<int>(k) + 1), c.V[k][i - 1])) << "V(" << i << "," << k + 1 << ")";
        for (std::size_t k = 0; k < c.same_as_previous.size(); ++k)
            for (int i = 1; i <= c.N; ++i)
                EXPECT_TRUE(same_bits(p.v(i, static_cast<int>(k) + 2), previous[c.same_as_previous[k] - 1][i - 1]));
        // columns beyond |MV| and E beyond |M| are not written
        for (std::size_t at = static_cast<std::size_t>(c.N) * iabs(c.MV); at < p.V.size(); ++at)
            EXPECT_EQ(bits(p.V[at]), bits(sentinel_double()));
        for (std::size_t k = iabs(c.M); k < p.E.size(); ++k) EXPECT_EQ(bits(p.E[k]), bits(sentinel_double()));
        previous.clear();
        for (int k = 1; k <= iabs(c.MV); ++k) {
            previous.emplace_back();
            for (int i = 1; i <= c.N; ++i) previous.back().push_back(p.v(i, k));
        }
    }
}

TEST(EigrsWhole, ScalesOfTheReflectorsAreLeftInWk1) {
    Problem p = Problem::full(4, 4, 2, {4, 1, 3, 2, 0.2, 5, 0.5, 1, 0.3, 2});
    p.run();
    const double want[] = {7.5412878474779195, 0.4943803602099544, 1.032061718647395, 0};
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(same_bits(p.wk1(i, torvex_internal::kE), want[i - 1])) << i;
}

TEST(EigrsWhole, RunsAreOrthonormal) {
    for (const Whole& c : kWhole) {
        if (c.MV <= 0) continue;
        SCOPED_TRACE(c.name);
        Problem p = Problem::full(c.N, c.M, c.MV, c.lower);
        p.run();
        for (int k = 1; k <= c.MV; ++k) {
            double s = 0;
            for (int i = 1; i <= c.N; ++i) s += p.v(i, k) * p.v(i, k);
            EXPECT_NEAR(s, 1.0, 5e-16);
        }
        // columns of one run (identity and diag(2,2,2,5)) are orthogonal
        if (c.E.size() >= 3 && c.E[0] == c.E[1]) {
            for (int k = 1; k <= 3; ++k)
                for (int l = k + 1; l <= 3; ++l) {
                    double s = 0;
                    for (int i = 1; i <= c.N; ++i) s += p.v(i, k) * p.v(i, l);
                    EXPECT_NEAR(s, 0.0, 3e-16) << k << "," << l;
                }
        }
    }
}

TEST(EigrsWhole, IdenticalCallsGiveIdenticalBits) {
    // pseudo-random starts included: the generator restarts on every call
    Problem first = Problem::full(4, -4, 4, {2, 0, 2, 0, 0, 2, 0, 0, 0, 5});
    first.run();
    Problem other = Problem::full(3, 3, 3, {1, 0, 1, 0, 0, 1});
    other.run();
    Problem again = Problem::full(4, -4, 4, {2, 0, 2, 0, 0, 2, 0, 0, 0, 5});
    again.run();
    for (std::size_t i = 0; i < first.V.size(); ++i) EXPECT_EQ(bits(first.V[i]), bits(again.V[i]));
    for (std::size_t i = 0; i < first.E.size(); ++i) EXPECT_EQ(bits(first.E[i]), bits(again.E[i]));
}

TEST(EigrsWhole, NoVectorsLeavesTheirStorageAlone) {
    Problem p = Problem::full(4, 4, 0, {4, 1, 3, 2, 0.2, 5, 0.5, 1, 0.3, 2});
    p.run();
    for (double x : p.V) EXPECT_EQ(bits(x), bits(sentinel_double()));
    for (int w : p.WK2) EXPECT_EQ(w, kSentinelInt);
    for (int j = 2; j <= 5; ++j)
        for (int i = 1; i <= 4; ++i) {
            if (j == 2 && i <= 3) continue;  // e(i)^2 for the Sturm counts
            EXPECT_EQ(bits(p.wk1(i, j)), bits(sentinel_double())) << i << "," << j;
        }
    EXPECT_TRUE(same_bits(p.e(1), 6.8469331022995048));
}

TEST(EigrsWhole, Order2MultipleOfIdentityGetsOrthogonalVectors) {
    // coinciding eigenvalues of order 2 count as one run, as for the larger orders
    Problem p(2, 2, 2, 2, {{3}, {0, 3}});
    p.run();
    EXPECT_TRUE(same_bits(p.e(1), 3.0));
    EXPECT_TRUE(same_bits(p.e(2), 3.0));
    EXPECT_TRUE(same_bits(p.v(1, 1), 0.70710678118654757));
    EXPECT_TRUE(same_bits(p.v(2, 1), 0.70710678118654757));
    const double dot = p.v(1, 1) * p.v(1, 2) + p.v(2, 1) * p.v(2, 2);
    const double len = p.v(1, 2) * p.v(1, 2) + p.v(2, 2) * p.v(2, 2);
    // The first start values (-0.85, -0.84) lie close to (1, 1), so the single Gram-Schmidt
    // pass keeps only about 1% of the column and its rounding grows a hundredfold.
    EXPECT_NEAR(dot, 0.0, 1e-13);
    EXPECT_NEAR(len, 1.0, 5e-16);
}

TEST(EigrsWhole, SpecialValuesEndEveryCall) {
    const double inf = INFINITY, nan = NAN;
    const std::vector<std::vector<double>> matrices = {
        {nan, 0, 1, 0, 0, 1},     {inf, 1, 1, 0, 1, 1},      {1, inf, 1, -inf, 0, 1},
        {1, nan, 1, 0, nan, nan}, {1e308, 1e308, 1e308, 1e308, 1e308, 1e308},
        {-1e308, 1e308, 1e308, -1e308, 1e308, -1e308},       {4.9e-324, 0, 4.9e-324, 4.9e-324, 0, 4.9e-324}};
    for (const auto& m : matrices)
        for (double eps : {1e-7, 0.0})
            for (int M : {3, -3}) {
                Problem p = Problem::full(3, M, M, m);
                p.EPS = eps;
                p.run();  // must return
                EXPECT_EQ(p.IER, 0);
            }
    Problem q(2, 2, 2, 2, {{nan}, {1, 1}});
    q.run();
    EXPECT_EQ(q.IER, 0);
}

}  // namespace

namespace {

// Random symmetric matrices of every order: eigenvalues within the bisection tolerance of a
// full-precision solver, unit eigenvectors with small residuals, orthogonal where separated.
TEST(EigrsProperties, RandomMatrices) {
    Random gen(20261214);  // the generator of tests/data, in [-1, 1)
    for (int n = 2; n <= 10; ++n) {
        for (int trial = 0; trial < 40; ++trial) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
            Eigen::MatrixXd S(n, n);
            std::vector<double> lower;
            const double scale = std::pow(10.0, trial % 7 - 3);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j <= i; ++j) {
                    S(i, j) = S(j, i) = scale * gen.symmetric();
                    lower.push_back(S(i, j));
                }
            const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ref(S);
            const double normS = S.cwiseAbs().rowwise().sum().maxCoeff();
            for (int M : {n, -n}) {
                Problem p = Problem::full(n, M, n, lower);
                p.run();
                // ||T||inf <= sqrt(n) ||S||inf, so the bracket is at most EPS sqrt(n) ||S||inf wide
                const double tol = 1e-7 * std::sqrt(double(n)) * normS / 2 + 16 * n * 2.3e-16 * normS;
                for (int k = 1; k <= n; ++k) {
                    const double want = M > 0 ? ref.eigenvalues()(n - k) : ref.eigenvalues()(k - 1);
                    EXPECT_NEAR(p.e(k), want, tol) << "k=" << k;
                }
                for (int k = 1; k <= n; ++k) {
                    Eigen::VectorXd x(n);
                    for (int i = 1; i <= n; ++i) x(i - 1) = p.v(i, k);
                    EXPECT_NEAR(x.norm(), 1.0, 1e-15);
                    // an eigenvalue off by up to tol leaves a residual of about tol
                    EXPECT_LT((S * x - p.e(k) * x).norm(), 4 * tol + 1e-14 * normS);
                    for (int l = 1; l < k; ++l) {
                        const double gap = std::fabs(p.e(k) - p.e(l));
                        if (gap < 1e-3 * normS) continue;
                        Eigen::VectorXd y(n);
                        for (int i = 1; i <= n; ++i) y(i - 1) = p.v(i, l);
                        EXPECT_NEAR(x.dot(y), 0.0, 1e-15 + 4 * tol / gap) << "k=" << k << " l=" << l;
                    }
                }
            }
        }
    }
}

}  // namespace

namespace {

// The invariants of a whole call, each checked against what the bisection tolerance and rounding
// allow. a: the matrix of the call in full storage, n x n. For T = Q^T A Q, tol = EPS ||T||inf
// <= EPS sqrt(n) ||A||inf =: tolA, and u = 2^-53:
//   eigenvalues  |E(k) - lambda(k)| <= tolA / 2 + 16 n u ||A||inf (lambda from Eigen)
//   ordering     E(k + 1) <= E(k) + tolA + 32 n u ||A||inf for M > 0, the other way for M < 0:
//                each result lies within tol / 2 of its eigenvalue, not on its side of it
//   residual     ||A v - E(k) v|| / ||v|| <= 4 tolA + 16 n u ||A||inf, reported as a ratio to
//                n ||A||inf: the eigenvalue is off by up to tol, and one step of inverse
//                iteration leaves a residual of a few times that for an eigenvalue alone, more
//                where the start vector of ones holds little of the eigenvector (graded: up to
//                3.7 times measured over these kinds, kIsolatedResidual allowed). With
//                another eigenvalue within 4 tolA the vector mixes their eigenvectors, and in a
//                run (eigenvalues chained closer than the solver's tau) it is what one
//                Gram-Schmidt pass leaves of it, which where the run's vectors are nearly
//                parallel is a small part in which the rest of the spectrum weighs more: there
//                kCrowdedResidual times the bound (up to 26 measured over these kinds)
//   orthogonality (MV > 0) |v(k) . v(l)| <= kRunOrthogonality within a run; else
//                (r(k) + r(l) + 32 n u ||A||inf) / |E(k) - E(l)| + 16 n u (r the residuals, each
//                computed to within 16 n u ||A||inf)
//   sign rule    the first component of largest magnitude is positive: MV < 0, it is 1 to the
//                last unit and no component exceeds 1; MV > 0, unit length (to 16 n u), the sign
//                outside runs, where no orthogonalisation turns it
constexpr double kIsolatedResidual = 8.0;
constexpr double kCrowdedResidual = 64.0;
constexpr double kRunOrthogonality = 1e-10;
constexpr double kU = 0x1p-53;

// The solver's closeness tolerance for the matrix a (full storage), as EIGRS forms it.
double closeness_of(const std::vector<double>& a, int n, double eps) {
    using namespace torvex_internal;
    std::vector<double> A(a), WK1(static_cast<std::size_t>(n) * 7);
    if (n == 2) {
        double d[2] = {a[0], a[3]}, e[1] = {a[1]};
        return closeness_tolerance(tridiagonal_norm(2, Vec<double>{d}, Vec<double>{e}), 0.0);
    }
    tridiagonalise(A.data(), n, n, WK1.data());
    const Mat<double> wk1{WK1.data(), n, 7};
    const double norm = tridiagonal_norm(n, wk1.col(kD), wk1.col(kE));
    return closeness_tolerance(norm, eps * norm);
}

::testing::AssertionResult invariants_hold(const std::vector<double>& a, int n, const Problem& p) {
    Eigen::MatrixXd S(n, n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) S(i, j) = a[i + n * j];
    const double normA = S.cwiseAbs().rowwise().sum().maxCoeff();
    const Eigen::VectorXd lambda = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(S, Eigen::EigenvaluesOnly).eigenvalues();
    const int m = iabs(p.M), mv = iabs(p.MV);
    const double tolA = p.EPS * std::sqrt(double(n)) * normA, round = n * kU * normA;
    const double tau = closeness_of(a, n, p.EPS);
    const auto E = [&](int k) { return p.E[k - 1]; };
    const auto col = [&](int k) {
        Eigen::VectorXd x(n);
        for (int i = 0; i < n; ++i) x(i) = p.V[i + static_cast<std::size_t>(p.LDA) * (k - 1)];
        return x;
    };
    for (int k = 1; k <= m; ++k) {
        const double want = p.M > 0 ? lambda(n - k) : lambda(k - 1);
        if (!(std::fabs(E(k) - want) <= tolA / 2 + 16 * round))
            return ::testing::AssertionFailure() << "E(" << k << ") = " << E(k) << ", eigenvalue " << want;
        const double step = p.M > 0 ? E(k) - (k < m ? E(k + 1) : -INFINITY) : (k < m ? E(k + 1) : INFINITY) - E(k);
        if (!(step >= -(tolA + 32 * round))) return ::testing::AssertionFailure() << "E out of order at " << k;
    }
    std::vector<int> run(mv + 1);  // the first column of the run of column k
    for (int k = 1; k <= mv; ++k) run[k] = k > 1 && std::fabs(E(k) - E(k - 1)) < tau ? run[k - 1] : k;
    const auto in_run = [&](int k) { return run[k] != k || (k < mv && run[k + 1] == k); };
    const auto crowded = [&](int k) {
        int near = 0;
        for (int j = 0; j < n; ++j) near += std::fabs(lambda(j) - E(k)) < 4 * tolA;
        return near > 1 || in_run(k);
    };
    std::vector<double> residual(mv + 1);
    for (int k = 1; k <= mv; ++k) {
        const Eigen::VectorXd x = col(k);
        residual[k] = (S * x - E(k) * x).norm() / x.norm();
        const double allowed = (crowded(k) ? kCrowdedResidual : kIsolatedResidual) * (4 * tolA + 16 * round);
        if (!(residual[k] <= allowed))
            return ::testing::AssertionFailure() << "residual of V(" << k << "): " << residual[k] / (n * normA)
                                                 << " n ||A||inf, allowed " << allowed / (n * normA);
        int top = 0;
        for (int i = 1; i < n; ++i)
            if (std::fabs(x(i)) > std::fabs(x(top))) top = i;
        if (p.MV < 0) {
            if (!(x(top) >= 1.0 - 2 * kU && x(top) <= 1.0 && x.cwiseAbs().maxCoeff() <= 1.0))
                return ::testing::AssertionFailure() << "V(" << k << ") not scaled to largest component 1";
            continue;
        }
        if (!(std::fabs(x.squaredNorm() - 1.0) <= 16 * n * kU))
            return ::testing::AssertionFailure() << "V(" << k << ") not of unit length";
        if (!in_run(k) && !(x(top) > 0.0))
            return ::testing::AssertionFailure() << "V(" << k << "): largest component negative";
        for (int l = 1; l < k; ++l) {
            const double dot = std::fabs(x.dot(col(l)));
            const double bound = run[l] == run[k] ? kRunOrthogonality
                                                  : (residual[k] + residual[l] + 32 * round) / std::fabs(E(k) - E(l)) + 16 * n * kU;
            if (!(dot <= bound))
                return ::testing::AssertionFailure() << "V(" << l << ") . V(" << k << ") = " << dot << " > " << bound;
        }
    }
    return ::testing::AssertionSuccess();
}

// Every kind of the shared generator, orders 2 to 10, both ends of the spectrum and both
// scalings of the vectors. Special values have no invariants, and the solver squares the
// elements unscaled: matrices are taken where those squares stay normal and their sums finite,
// 2^-450 < ||A||inf < 2^510 (the scaled kind at 1e150, not at 1e-160, 1e-300 or 1e300).
TEST(EigrsProperties, InvariantsOverEveryKind) {
    Random r(0x5eed000a);
    int checked[kKinds] = {};
    for (int kind = 0; kind < kKinds; ++kind) {
        if (kind == kSpecialValues) continue;
        for (int n = 2; n <= 10; ++n)
            for (int rep = 0; rep < 20; ++rep) {
                const std::vector<double> a = make_matrix(r, static_cast<Kind>(kind), n);
                double normA = 0.0;
                for (int i = 0; i < n; ++i) {
                    double row = 0.0;
                    for (int j = 0; j < n; ++j) row += std::fabs(a[i + n * j]);
                    normA = std::max(normA, row);
                }
                if (!(normA > 0x1p-450 && normA < 0x1p510)) continue;
                for (int M : {n, -n})
                    for (int MV : {n, -n}) {
                        SCOPED_TRACE(std::string(kKindNames[kind]) + ", order " + std::to_string(n) + ", case " +
                                     std::to_string(rep) + ", M " + std::to_string(M) + ", MV " + std::to_string(MV));
                        std::vector<double> lower;
                        for (int i = 0; i < n; ++i)
                            for (int j = 0; j <= i; ++j) lower.push_back(a[i + n * j]);
                        Problem p = Problem::full(n, M, MV, lower);
                        p.run();
                        ASSERT_EQ(p.IER, 0);
                        ASSERT_TRUE(invariants_hold(a, n, p));
                        ++checked[kind];
                    }
            }
    }
    for (int kind = 0; kind < kKinds; ++kind) {
        if (kind != kSpecialValues) { EXPECT_GT(checked[kind], 100) << kKindNames[kind]; }
    }
}

}  // namespace
