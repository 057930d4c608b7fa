// The exported routine end to end: what each call writes, what it leaves alone, its figures.
#include "data/analysis_cases.h"
#include "data/test_util.h"

#include <Eigen/Dense>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace torvex_test;

namespace {

// Positions of RES a successful call writes for n selected variables.
std::set<int> table_for(int n) {
    // Each of the MEAN, VAR, EIGVAL and PROP blocks takes n consecutive entries from its base, and
    // LOAD and VEC take n*n each. For n = 2 that is 4*2 + 2*4 = 16 positions, the same count
    // kExpected lists for the worked example.
    std::set<int> at;
    for (int k = 0; k < n; ++k)
        for (int base : {TORVEX_RES_MEAN, TORVEX_RES_VAR, TORVEX_RES_EIGVAL, TORVEX_RES_PROP}) at.insert(base + k);
    for (int i = 0; i < n * n; ++i) {
        at.insert(TORVEX_RES_LOAD + i);
        at.insert(TORVEX_RES_VEC + i);
    }
    return at;
}

// Only a flag of exactly 1 selects, so 0, 2 and -1 do not. A zero or negative count gives 0, and
// the loop also stops at the end of the vector. For {1, 2, 1, -1} with count 4 the result is 2.
int selected(const std::vector<int>& flags, int count) {
    int n = 0;
    for (int i = 0; i < count && i < static_cast<int>(flags.size()); ++i) n += flags[i] == 1;
    return n;
}

// Every call: ICTL changes at position 2 only; RES changes exactly where the status says.
void check_footprint(const AnalysisCase& c, const HostCall& h, int want_status) {
    EXPECT_EQ(h.status(), want_status);
    // The constructor fills the blocks the same way each time, so a second HostCall built from the
    // case holds the state before the call. Comparing against it catches a write to any ICTL
    // position other than the status.
    const HostCall fresh(c);
    for (int i = 0; i < TORVEX_ICTL_SIZE; ++i)
        if (i != TORVEX_ICTL_STATUS) { EXPECT_EQ(h.ICTL[i], fresh.ICTL[i]) << "ICTL position " << i; }
    // When a count is over its limit, no variables count as selected, so a rejected oversized call
    // must leave RES untouched.
    const bool within = c.nvar <= TORVEX_MAX_VAR && c.nobs <= TORVEX_MAX_OBS;
    const int n = within ? selected(c.varFlags, c.nvar) : 0;
    std::set<int> written;
    // A successful call writes the whole table for n variables. A failing call with exactly one
    // selected variable still writes that variable's mean and variance. Any other failure writes
    // nothing.
    if (want_status == TORVEX_OK) written = table_for(n);
    else if (within && n == 1) written = {TORVEX_RES_MEAN, TORVEX_RES_VAR};
    for (int i = 0; i < TORVEX_RES_SIZE; ++i) {
        // The comparison uses bit patterns because the fill value is a NaN, and a NaN never
        // compares equal as a float.
        if (written.count(i)) { EXPECT_NE(bits(h.RES[i]), bits(HostCall::res_fill())) << "RES position " << i << " not written"; }
        else { EXPECT_EQ(bits(h.RES[i]), bits(HostCall::res_fill())) << "RES position " << i << " written"; }
    }
}

// This is one row of expectations per named case: the status the call must leave, whether an error
// record is printed, and chosen RES figures keyed by position.
struct Expected {
    const char* name;
    int status;
    bool record;                        // one error record on standard output
    std::map<int, const char*> values;  // RES position -> value, good to the digits written
};

// Half a unit in the last decimal written: "0.06248487" -> 5e-9; no decimals: exact.
double tolerance_of(const char* text) {
    const char* dot = std::strchr(text, '.');
    // Counts the characters after the dot. "1.937515" gives 0.5e-6, and "5" has no dot, so it must
    // match exactly.
    return dot ? 0.5 * std::pow(10.0, -static_cast<double>(std::strlen(dot + 1))) : 0.0;
}

const Expected kExpected[] = {
    {"worked example", 0, false,
     {{0, "3.75"}, {1, "3.5"}, {10, "3.6875"}, {11, "5.25"}, {20, "1.937515"}, {21, "0.06248487"}, {30, "0.9687576"},
      {31, "0.03124243"}, {40, "0.9842548"}, {41, "0.1767553"}, {42, "0.9842548"}, {43, "-0.1767553"},
      {140, "0.7071068"}, {141, "0.7071068"}, {142, "0.7071068"}, {143, "-0.7071068"}}},
    {"proportional pair", 0, false,
     {{0, "2.5"}, {1, "5"}, {10, "1.25"}, {11, "5"}, {20, "2"}, {21, "0"}, {30, "1"}, {31, "0"}, {40, "1"}, {42, "1"}, {41, "0"}, {43, "0"}}},
    {"uncorrelated pair", 0, false,
     {{0, "0"}, {1, "0"}, {10, "1"}, {11, "1"}, {20, "1"}, {21, "1"}, {30, "0.5"}, {31, "0.5"}}},
    {"three variables", 0, false,
     {{20, "2.488508"}, {21, "0.507056"}, {22, "0.004436"}, {30, "0.829503"}, {31, "0.169019"}, {32, "0.001479"},
      {140, "0.632766"}, {141, "-0.043728"}, {142, "0.773108"}, {143, "0.537532"}, {144, "0.743460"}, {145, "-0.397903"},
      {146, "0.557375"}, {147, "-0.667350"}, {148, "-0.493941"},
      {40, "0.998188"}, {41, "-0.031138"}, {42, "0.051492"}, {43, "0.847957"}, {44, "0.529402"}, {45, "-0.026502"},
      {46, "0.879260"}, {47, "-0.475205"}, {48, "-0.032899"}}},
    {"no variable flagged", 2, true, {}},
    {"no variables", 2, true, {}},
    {"negative counts", 2, true, {}},
    {"one variable", 2, true, {{0, "6.75"}, {10, "2.1875"}}},
    {"flags 2 and -1 select nothing", 0, false, {{0, "3"}, {1, "1.666667"}}},
    {"special values outside the selection", 0, false, {{0, "3.25"}, {1, "3.25"}}},
    {"no observation flagged", 0, false, {}},
    {"no observations", 0, false, {}},
    {"one observation", 0, false, {{0, "3"}, {1, "4"}, {2, "2"}, {10, "0"}, {11, "0"}, {12, "0"}}},
    {"constant 2.0", 0, false, {{1, "2"}, {11, "0"}}},
    {"fewer observations than variables", 0, false, {}},
    {"ten by hundred", 0, false, {}},
    {"six by fifty", 0, false, {}},
    {"constant 0.1", 0, false, {}},
    {"too many variables", 2, false, {}},
    {"too many observations", 2, false, {}},
    {"eleven selected", 2, false, {}},
};

TEST(Torvex, CasesWriteTheirTableAndNothingElse) {
    for (const Expected& x : kExpected) {
        SCOPED_TRACE(x.name);
        const AnalysisCase& c = analysis_case(x.name);
        HostCall h(c);
        h.ICTL[TORVEX_ICTL_STATUS] = 12345;  // overwritten whatever it held
        // Capture starts before the call, so the error record, if any, is compared as the whole of
        // standard output.
        StdoutCapture cap;
        cap.start();
        h.run();
        const std::string out = cap.stop();
        check_footprint(c, h, x.status);
        if (x.record) {
            // A non-positive NVAR prints 0 whatever the flags hold. "no variable flagged" also
            // prints 0 because flags 0, 2 and -1 select nothing, and "one variable" prints 1.
            const int n = c.nvar <= 0 ? 0 : selected(c.varFlags, c.nvar);
            char line[128];
            // The expected record is a fixed text followed by four right-aligned integers, each
            // twelve wide, and a newline. Any other output fails the comparison.
            std::snprintf(line, sizeof line, " (SUBR. EIGRS) INVALID ARGUMENT.%12d%12d%12d%12d\n", n, n, n, 10);
            EXPECT_EQ(out, line);
        } else {
            EXPECT_EQ(out, "");
        }
        // atof parses each figure text, and the allowed error is half a unit in the last decimal
        // written.
        for (const auto& [at, text] : x.values) EXPECT_NEAR(h.RES[at], std::atof(text), tolerance_of(text)) << "RES position " << at;
    }
}

TEST(Torvex, DegenerateDataPassesSpecialValuesThrough) {
    {
        SCOPED_TRACE("no observation flagged: every moment NaN");
        HostCall h(analysis_case("no observation flagged"));
        h.run();
        // kExpected gives this case status 0, so the NaN moments are passed through rather than
        // turned into a failure.
        for (int p = 0; p < 3; ++p) {
            EXPECT_TRUE(std::isnan(h.RES[TORVEX_RES_MEAN + p]));
            EXPECT_TRUE(std::isnan(h.RES[TORVEX_RES_VAR + p]));
        }
    }
    {
        SCOPED_TRACE("a constant variable gives variance 0 exactly");
        HostCall h(analysis_case("constant 2.0"));
        h.run();
        EXPECT_TRUE(same_bits(h.RES[TORVEX_RES_VAR + 1], 0.0f));
    }
    {
        SCOPED_TRACE("a constant 0.1 leaves a tiny negative variance");
        HostCall h(analysis_case("constant 0.1"));
        h.run();
        // 0.1f has no exact binary value, so the moments need not cancel as they do for 2.0 above.
        // The test pins the sign and size of the residue instead of demanding zero.
        EXPECT_LT(h.RES[TORVEX_RES_VAR + 1], 0.0f);
        EXPECT_GT(h.RES[TORVEX_RES_VAR + 1], -1e-16f);
    }
    {
        SCOPED_TRACE("more variables than observations: two eigenvalues near zero");
        HostCall h(analysis_case("fewer observations than variables"));
        h.run();
        // Three centred observations give a correlation matrix of rank at most 2. Two of the four
        // eigenvalues therefore sit at zero up to rounding and may come out slightly negative.
        EXPECT_NEAR(h.RES[TORVEX_RES_EIGVAL + 2], 0.0, 1e-6);
        EXPECT_NEAR(h.RES[TORVEX_RES_EIGVAL + 3], 0.0, 1e-6);
        for (int k = 0; k < 4; ++k) {
            for (int p = 0; p < 4; ++p) {
                // LOAD is indexed p * n + k with n = 4, meaning variable p and component k.
                const float load = h.RES[TORVEX_RES_LOAD + p * 4 + k];
                // A negative eigenvalue has no real square root, so its loadings must be NaN. A
                // non-negative one must give finite loadings.
                if (h.RES[TORVEX_RES_EIGVAL + k] < 0) { EXPECT_TRUE(std::isnan(load)) << "component " << k + 1; }
                else { EXPECT_TRUE(std::isfinite(load)) << "component " << k + 1; }
            }
        }
    }
}

TEST(Torvex, UnselectedValuesAreNeverRead) {
    // Replace every value outside the selection by NaN: the results keep every bit.
    const AnalysisCase& c = analysis_case("worked example");
    HostCall a(c), b(c);
    // These are the DAT offsets (o-1) + 6*(v-1) of variables 1 and 3 at observations 1, 3, 5 and
    // 6. Every other value in b, including variable 2 flagged 2 and the unflagged observations,
    // becomes NaN.
    const std::set<int> read = {0, 2, 4, 5, 12, 14, 16, 17};
    for (int i = 0; i < TORVEX_DAT_SIZE; ++i)
        if (!read.count(i)) b.DAT[i] = std::nanf("");
    a.run();
    b.run();
    // Equal bits at every RES position, unwritten fill included, show that no unselected value
    // reached any result.
    for (int i = 0; i < TORVEX_RES_SIZE; ++i) EXPECT_EQ(bits(a.RES[i]), bits(b.RES[i])) << i;
    EXPECT_EQ(b.status(), 0);
}

TEST(Torvex, SameInputsSameBitsWhateverCameBetween) {
    for (const AnalysisCase& c : analysis_cases()) {
        SCOPED_TRACE(c.name);
        HostCall first(c);
        StdoutCapture cap;
        cap.start();
        first.run();
        // A different and larger analysis runs between the two identical calls. Equal bits
        // afterwards show that no state left by one call changes the next.
        HostCall other(analysis_case("ten by hundred"));
        other.run();
        HostCall again(c);
        again.run();
        // The captured text is dropped. The capture only keeps the error records of failing cases
        // out of the test log.
        cap.stop();
        for (int i = 0; i < TORVEX_RES_SIZE; ++i) EXPECT_EQ(bits(first.RES[i]), bits(again.RES[i])) << i;
        EXPECT_EQ(first.status(), again.status());
    }
}

TEST(Torvex, TenByHundredFillsTheBlockWithoutAGap) {
    HostCall h(analysis_case("ten by hundred"));
    h.run();
    EXPECT_EQ(h.status(), 0);
    // Every RES position must hold a finite number after this call, so the blocks for ten
    // variables cover RES completely.
    for (int i = 0; i < TORVEX_RES_SIZE; ++i) EXPECT_TRUE(std::isfinite(h.RES[i])) << i;
}

// Random analyses of every size against a full-precision reference computed from the same
// single-precision data.
TEST(Torvex, RandomAnalysesAgreeWithAFullPrecisionReference) {
    for (int n = 2; n <= 10; ++n) {
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " trial=" << trial);
            // Observation counts run 5, 14, ..., 86, all within 100. In trial 0 every n above 5
            // has fewer observations than variables, which gives a singular correlation matrix and
            // can reach the NaN branch below.
            const int m = 5 + 9 * trial;
            AnalysisCase c{"random", n, m, ones(n), ones(m),
                           pseudo_random_data(n * m, static_cast<std::uint32_t>(1000 * n + trial))};
            HostCall h(c);
            h.run();
            ASSERT_EQ(h.status(), 0);
            Eigen::MatrixXd X(m, n);
            for (int v = 0; v < n; ++v)
                for (int o = 0; o < m; ++o) X(o, v) = c.dat[o + m * v];
            const Eigen::RowVectorXd mean = X.colwise().mean();
            const Eigen::MatrixXd Xc = X.rowwise() - mean;
            // Divides by m, not m - 1, matching the 3.6875 variance of the worked example.
            const Eigen::MatrixXd cov = Xc.transpose() * Xc / m;
            const Eigen::VectorXd sd = cov.diagonal().cwiseSqrt();
            const Eigen::MatrixXd cor = cov.cwiseQuotient(sd * sd.transpose());
            const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> ref(cor);
            double sum_prop = 0;
            for (int k = 0; k < n; ++k) {
                // Eigen returns eigenvalues in ascending order, so n - 1 - k reads them largest
                // first, the order RES holds them in.
                const double lambda = ref.eigenvalues()(n - 1 - k);
                EXPECT_NEAR(h.RES[TORVEX_RES_MEAN + k], mean(k), 1e-6);
                EXPECT_NEAR(h.RES[TORVEX_RES_VAR + k], cov(k, k), 1e-6);
                EXPECT_NEAR(h.RES[TORVEX_RES_EIGVAL + k], lambda, 2e-6);
                sum_prop += h.RES[TORVEX_RES_PROP + k];
                double sq = 0, len = 0;
                for (int p = 0; p < n; ++p) {
                    const double load = h.RES[TORVEX_RES_LOAD + p * n + k];
                    const double vec = h.RES[TORVEX_RES_VEC + p * n + k];
                    sq += load * load;
                    len += vec * vec;
                }
                // A loading column is the unit eigenvector scaled by the square root of its
                // eigenvalue, so its squares sum to that eigenvalue.
                if (h.RES[TORVEX_RES_EIGVAL + k] >= 0) { EXPECT_NEAR(sq, h.RES[TORVEX_RES_EIGVAL + k], 1e-5); }
                else EXPECT_TRUE(std::isnan(sq));  // the square root of a negative eigenvalue
                EXPECT_NEAR(len, 1.0, 1e-6);
            }
            // Each proportion is its eigenvalue over n, the trace of the correlation matrix, so
            // the proportions sum to 1. In the worked example 1.937515 / 2 = 0.9687576.
            EXPECT_NEAR(sum_prop, 1.0, 1e-6);
        }
    }
}

// The eigenvectors of a symmetric matrix are orthonormal, also where eigenvalues repeat (the
// zeros of a singular correlation matrix): every successful case, columns holding NaN aside.
TEST(Torvex, EigenvectorsAreOrthonormal) {
    // checked counts the column pairs compared. singular counts successful cases with fewer
    // selected observations than variables, where zero eigenvalues repeat.
    int checked = 0, singular = 0;
    for (const AnalysisCase& c : analysis_cases()) {
        HostCall h(c);
        StdoutCapture cap;
        cap.start();
        h.run();
        cap.stop();
        // A failed call carries no table, so only cases with status 0 are examined.
        if (h.status() != 0) continue;
        SCOPED_TRACE(c.name);
        const int n = selected(c.varFlags, c.nvar);
        auto vec = [&](int p, int k) { return static_cast<double>(h.RES[TORVEX_RES_VEC + p * n + k]); };
        std::vector<bool> finite(n, true);
        for (int k = 0; k < n; ++k)
            for (int p = 0; p < n; ++p) finite[k] = finite[k] && std::isfinite(vec(p, k));
        for (int k = 0; k < n; ++k)
            for (int l = k; l < n && finite[k]; ++l) {
                if (!finite[l]) continue;
                double dot = 0;
                for (int p = 0; p < n; ++p) dot += vec(p, k) * vec(p, l);
                EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-3) << "components " << k + 1 << " and " << l + 1;
                ++checked;
            }
        int m = 0;
        // Observations use the same exactly-1 rule as variables, bounded by both NOBS and the
        // number of flags the case sets.
        for (int o = 0; o < c.nobs && o < static_cast<int>(c.obsFlags.size()); ++o) m += c.obsFlags[o] == 1;
        singular += m > 0 && m < n;
    }
    EXPECT_GT(singular, 10);  // the singular rows are there and analysed
    EXPECT_GT(checked, 300);
}

TEST(Torvex, LargestCoefficientOfEachEigenvectorIsPositive) {
    for (const char* name : {"three variables", "ten by hundred", "six by fifty"}) {
        SCOPED_TRACE(name);
        const AnalysisCase& c = analysis_case(name);
        HostCall h(c);
        h.run();
        const int n = selected(c.varFlags, c.nvar);
        for (int k = 0; k < n; ++k) {
            // Tracks the entry of largest magnitude. The strict comparison keeps the first of two
            // equal magnitudes, and with the start at 0 an all-zero column would fail the check.
            float big = 0;
            for (int p = 0; p < n; ++p)
                if (std::fabs(h.RES[TORVEX_RES_VEC + p * n + k]) > std::fabs(big)) big = h.RES[TORVEX_RES_VEC + p * n + k];
            EXPECT_GT(big, 0.0f) << "component " << k + 1;
        }
    }
}

}  // namespace

namespace {

// NaN signs and payloads depend on operand order, which differs between builds: every NaN a
// call stores is the one pattern 0xffc00000, whatever NaN the host's data held.
TEST(Torvex, OneNaNPattern) {
    int nans = 0;
    for (const AnalysisCase& base : analysis_cases()) {
        // Three NaN inputs of different sign and payload, one of them signalling, must all come
        // out as the same stored pattern.
        for (std::uint32_t payload : {0x7fc00000u, 0xffc00001u, 0x7fa00000u /* signalling */}) {
            SCOPED_TRACE(base.name);
            AnalysisCase c = base;
            // The first value is variable 1 at observation 1, which is selected in most cases. A
            // case with an empty data block runs unchanged.
            if (!c.dat.empty()) std::memcpy(&c.dat[0], &payload, sizeof payload);  // a selected value, mostly
            HostCall h(c);
            StdoutCapture cap;
            cap.start();
            h.run();
            cap.stop();
            for (int i = 0; i < TORVEX_RES_SIZE; ++i) {
                // Positions still holding the fill were never written and are excluded, so every
                // other NaN counts.
                if (std::isnan(h.RES[i]) && bits(h.RES[i]) != bits(HostCall::res_fill())) {
                    ++nans;
                    EXPECT_EQ(bits(h.RES[i]), 0xffc00000u) << "RES position " << i;
                }
            }
        }
    }
    // More than 100 NaNs across all cases ensure the pattern check actually ran on written values.
    EXPECT_GT(nans, 100);
}

}  // namespace
