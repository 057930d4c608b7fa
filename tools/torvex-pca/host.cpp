/*
 * Runs a principal component analysis of chosen columns and rows of a Table through torvex and
 * gathers the results, with warnings about them, into an Analysis. analyse reads the cells and may
 * shift and scale each variable. It packs them into torvex's fixed ICTL, RES and DAT arrays and
 * calls torvex while CaptureStdout catches what it prints. It then undoes the shift and scale on
 * the means and variances, and diagnose explains NaN, constant or singular results. retention and
 * add_scores work on an Analysis that analyse has filled: retention reads its eigenvalues and
 * cumulative proportions, and add_scores reads its means, variances and a.coef.
 */
#include "host.h"

#include "torvex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#if defined(_WIN32)
#  include <io.h>
// The POSIX descriptor calls or their Windows equivalents under one set of names, so CaptureStdout
// has a single body.
#  define TOOL_DUP _dup
#  define TOOL_DUP2 _dup2
#  define TOOL_CLOSE _close
#  define TOOL_FILENO _fileno
#else
#  include <unistd.h>
#  define TOOL_DUP dup
#  define TOOL_DUP2 dup2
#  define TOOL_CLOSE close
#  define TOOL_FILENO fileno
#endif

namespace torvex_tool {

namespace {

// Catches what is written to file descriptor 1 during its lifetime (torvex's error record) in a
// temporary file; where no temporary file can be made, the record goes to standard error.
class CaptureStdout {
public:
    // The flush sends stdio output still buffered to the old descriptor 1 rather than into the
    // capture. If dup fails, saved_ stays -1 and nothing is redirected. If tmpfile fails,
    // descriptor 1 is pointed at 2, so the record reaches standard error.
    CaptureStdout() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = TOOL_DUP(1);
        if (saved_ >= 0) TOOL_DUP2(file_ ? TOOL_FILENO(file_) : 2, 1);
    }
    // Restores descriptor 1 and returns what was caught.
    std::string finish() {
        // finish resets saved_ and file_, so the destructor's second call does nothing. The flush
        // before restoring sends torvex's buffered stdio output into the capture file.
        std::string text;
        if (saved_ >= 0) {
            std::fflush(stdout);
            TOOL_DUP2(saved_, 1);
            TOOL_CLOSE(saved_);
            saved_ = -1;
        }
        if (file_) {
            // The writes went through the descriptor and moved the file position, so the stream is
            // rewound to read them from the start.
            std::rewind(file_);
            char buf[512];
            std::size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, got);
            std::fclose(file_);
            file_ = nullptr;
        }
        return text;
    }
    ~CaptureStdout() { finish(); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string number(double x) {
    char buf[32];
    // Seven significant digits, about what single precision holds.
    std::snprintf(buf, sizeof buf, "%.7g", x);
    return buf;
}

template <class T>
bool finite(const std::vector<T>& v) {
    for (T x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Why results hold NaN or infinities; also the singular case, whose zero eigenvalues are rounding.
void diagnose(Analysis& a, const std::vector<std::vector<float>>& dat) {
    const int n = a.n, m = a.m;
    // Remembered so that the generic warning at the end is added only when no specific cause was
    // found.
    const std::size_t before = a.warnings.size();
    if (m == 1) {
        a.warnings.push_back("only 1 observation is selected: every variance is 0 and every correlation is "
                             "undefined (0/0), so the components are not meaningful");
    } else {
        for (int p = 0; p < n; ++p) {
            const std::vector<float>& col = dat[static_cast<std::size_t>(p)];
            bool constant = true;
            // Exact equality with the first value, on the single-precision data torvex was given.
            for (std::size_t j = 1; j < col.size() && constant; ++j) constant = col[j] == col[0];
            const std::string who = "variable " + quoted(a.names[static_cast<std::size_t>(p)]);
            if (constant)
                a.warnings.push_back(who + " is constant over the selected observations (variance 0): its "
                                           "correlations are undefined, so the components are not meaningful");
            else if (!(a.variance[static_cast<std::size_t>(p)] > 0.0))
                a.warnings.push_back(who + " has a variance of " + number(a.variance[static_cast<std::size_t>(p)]) +
                                     " after rounding (its values vary too little for their size): its "
                                     "correlations are not meaningful");
        }
        // m centred observations span at most m-1 dimensions, so n-m+1 eigenvalues vanish: with
        // n=5 and m=3, the smallest 3.
        if (m <= n)
            a.warnings.push_back("only " + std::to_string(m) + " observations for " + std::to_string(n) +
                                 " variables: the correlation matrix is singular and " +
                                 (n - m + 1 >= 2 ? "its smallest " + std::to_string(n - m + 1) + " eigenvalues are"
                                                 : std::string("its smallest eigenvalue is")) +
                                 " 0 up to rounding" +
                                 (n - m + 1 >= 2 ? "; their eigenvectors are one orthonormal basis of the space "
                                                   "they share, without the sign rule"
                                                 : ""));
    }
    for (int k = 0; k < n; ++k) {
        const float e = a.eigenvalue[static_cast<std::size_t>(k)];
        // A NaN eigenvalue fails isfinite and gets no warning here; it falls to the generic
        // warning below.
        if (std::isfinite(e) && e < 0.0f)
            a.warnings.push_back("component " + std::to_string(k + 1) + " has a negative eigenvalue (" + number(e) +
                                 ") from rounding in a singular correlation matrix: its standard deviation and "
                                 "loadings are NaN");
    }
    const bool all_finite = finite(a.mean) && finite(a.variance) && finite(a.eigenvalue) && finite(a.sdev) &&
                            finite(a.proportion) && finite(a.cumulative) && finite(a.loading) && finite(a.vector);
    if (!all_finite && a.warnings.size() == before)
        a.warnings.push_back("the results hold NaN or infinite values");
}

}  // namespace

std::string display_name(const Table& table, std::size_t v) {
    // An empty header shows as V and its position from 1: v=2 gives "V3".
    if (table.names[v].empty()) return "V" + std::to_string(v + 1);
    std::string name = table.names[v];
    for (char& c : name)  // a line break or tab in a header would break the report's lines
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return name;
}

namespace {

// The median of values (not empty), in double precision: the middle one, or the mean of the two.
double median(std::vector<double> values) {
    // With 4 values, h=2: values[2] becomes the third smallest and the two before it are no
    // larger, so their maximum is the second smallest. lower plus half the gap avoids overflow in
    // the sum.
    const std::size_t h = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(h), values.end());
    const double upper = values[h];
    if (values.size() % 2) return upper;
    const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(h));
    return lower + (upper - lower) / 2;
}

// A variable's spread is lost to rounding into single precision when the root mean square of the
// rounding errors exceeds this fraction of its standard deviation.
constexpr double kSpreadLoss = 1e-4;

// Root mean square of (x - rounded) over the standard deviation of x, all in double precision.
double rounding_loss(const std::vector<double>& x, const std::vector<float>& rounded) {
    // x must not be empty. A constant x gives ss 0 and a loss of 0, so constant variables never
    // warn here.
    double s = 0.0;
    for (double v : x) s += v;
    const double mean = s / static_cast<double>(x.size());
    double ss = 0.0, ee = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        ss += (x[i] - mean) * (x[i] - mean);
        const double e = x[i] - static_cast<double>(rounded[i]);
        ee += e * e;
    }
    return ss > 0.0 ? std::sqrt(ee / ss) : 0.0;
}

}  // namespace

Analysis analyse(const Table& table, const std::vector<std::size_t>& vars, const std::vector<std::size_t>& obs_kept,
                 bool full_precision) {
    Analysis a;
    a.table_variables = table.variables();
    a.table_rows = table.rows;
    a.vars = vars;
    a.full_precision = full_precision;
    // obs_kept holds indexes into table.kept, and a.obs holds the data row numbers they stand for.
    for (std::size_t i : obs_kept) a.obs.push_back(table.kept[i]);
    for (std::size_t v : vars) a.names.push_back(display_name(table, v));
    if (table.has_labels)
        for (std::size_t i : obs_kept) a.labels.push_back(table.labels[i]);
    a.n = static_cast<int>(vars.size());
    a.m = static_cast<int>(obs_kept.size());
    const std::size_t n = vars.size(), m = obs_kept.size();

    // The values, in double precision and as a host rounds them, and what goes into DAT.
    std::vector<std::vector<double>> x(n, std::vector<double>(m));
    std::vector<std::vector<float>> dat(n, std::vector<float>(m));
    a.shift.assign(n, 0.0);
    a.exponent.assign(n, 0);
    for (std::size_t p = 0; p < n; ++p) {
        for (std::size_t j = 0; j < m; ++j) {
            const std::string& cell = table.cell(obs_kept[j], vars[p]);
            parse_number(cell, &x[p][j], table.decimal);
            // As a host reads it: the text rounded once to single precision. With full precision,
            // dat is filled below from the shifted and scaled values instead.
            if (!full_precision) parse_number(cell, &dat[p][j], table.decimal);
        }
        std::vector<double> moved = x[p];
        if (full_precision && m > 0) {
            // Correlations do not change under a shift and a power-of-two scale. The median keeps
            // the spread's digits when the values sit far from zero; the scale keeps tiny and huge
            // values inside the single-precision range.
            const double shift = median(x[p]);
            double largest = 0.0;
            for (double v : x[p]) largest = std::max(largest, std::fabs(v - shift));
            int e = 0;
            // frexp gives largest = f·2^e with f in [0.5, 1), so every scaled value has magnitude
            // below 1. Example: 1000.25, 1000.5, 1000.75 have median 1000.5 and largest 0.25 =
            // 0.5·2^-1, so e=-1 and the values become -0.5, 0, 0.5.
            if (largest > 0.0) std::frexp(largest, &e);
            a.shift[p] = shift;
            a.exponent[p] = e;
            for (std::size_t j = 0; j < m; ++j) {
                moved[j] = std::ldexp(x[p][j] - shift, -e);
                dat[p][j] = static_cast<float>(moved[j]);
            }
        }
        // The loss is measured on what torvex receives. The message's rate is cut from
        // std::to_string's "0.000100" to "0.0001".
        if (m > 1 && rounding_loss(moved, dat[p]) > kSpreadLoss)
            a.warnings.push_back("variable \"" + a.names[p] + "\" loses more than " + std::to_string(kSpreadLoss).substr(0, 6) +
                                 " of its spread to rounding into single precision" +
                                 (full_precision ? "" : ": drop --as-host to shift and scale it first"));
    }

    // Columns and rows of the table that go into DAT: all of them when they fit, else the selection.
    a.packed_variables = table.variables() > TORVEX_MAX_VAR;
    a.packed_observations = table.rows > TORVEX_MAX_OBS;
    std::vector<std::size_t> cols;
    std::vector<std::ptrdiff_t> var_at(table.variables(), -1);
    // var_at maps a table column to its position in vars, or -1 when it is not analysed.
    for (std::size_t p = 0; p < n; ++p) var_at[vars[p]] = static_cast<std::ptrdiff_t>(p);
    for (std::size_t v = 0; v < table.variables(); ++v)
        if (!a.packed_variables || var_at[v] >= 0) cols.push_back(v);
    // rows: position in DAT of each analysed row
    std::vector<std::size_t> row_at(m);
    std::size_t nobs = m;
    // Unpacked, an analysed row sits at its own data row number in DAT. Packed, the rows sit
    // consecutively from 0 in obs_kept order.
    if (!a.packed_observations) {
        nobs = table.rows;
        for (std::size_t j = 0; j < m; ++j) row_at[j] = a.obs[j];
    } else {
        for (std::size_t j = 0; j < m; ++j) row_at[j] = j;
    }
    a.NVAR = static_cast<int>(cols.size());
    a.NOBS = static_cast<int>(nobs);

    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {0};
    float RES[TORVEX_RES_SIZE];
    float DAT[TORVEX_DAT_SIZE];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float& v : RES) v = nan;
    // DAT is column-major with nobs rows: with nobs=10, row 3 of DAT column 2 is DAT[23].
    for (float& v : DAT) v = nan;  // cells not analysed stay NaN: torvex never reads them

    ICTL[TORVEX_ICTL_NVAR] = a.NVAR;
    ICTL[TORVEX_ICTL_NOBS] = a.NOBS;
    ICTL[TORVEX_ICTL_STATUS] = -1;  // torvex writes it on every call
    for (std::size_t c = 0; c < cols.size(); ++c) {
        const std::ptrdiff_t p = var_at[cols[c]];
        ICTL[TORVEX_ICTL_VARFLAG + c] = p >= 0 ? 1 : 0;
        if (p < 0) continue;
        for (std::size_t j = 0; j < m; ++j) DAT[row_at[j] + nobs * c] = dat[static_cast<std::size_t>(p)][j];
    }
    for (std::size_t j = 0; j < m; ++j) ICTL[TORVEX_ICTL_OBSFLAG + row_at[j]] = 1;

    {
        // The block ends the capture and restores descriptor 1 before anything else can print.
        CaptureStdout capture;
        torvex(ICTL, RES, DAT);
        a.record = capture.finish();
    }
    a.status = ICTL[TORVEX_ICTL_STATUS];

    // Means and variances are read for a single variable even though torvex refuses it, so they
    // can still be reported. The shift and scale are undone: mean = shift + r·2^e and variance =
    // r·2^(2e).
    if (a.n >= 1 && a.n <= TORVEX_MAX_SEL && (a.status == TORVEX_OK || a.n == 1)) {
        for (std::size_t p = 0; p < n; ++p) {
            // undone in double precision: exact, but for the sum's one rounding
            a.mean.push_back(a.shift[p] + std::ldexp(static_cast<double>(RES[TORVEX_RES_MEAN + p]), a.exponent[p]));
            a.variance.push_back(std::ldexp(static_cast<double>(RES[TORVEX_RES_VAR + p]), 2 * a.exponent[p]));
        }
    }
    // A refusal returns without eigenvalues, loadings or vectors, and without calling diagnose.
    if (a.status != TORVEX_OK) {
        if (a.n < 2)
            a.refusal = std::string(a.n == 1 ? "only 1 variable (" + a.names[0] + ") is" : "no variable is") +
                        " selected: principal components need at least 2 variables";
        else
            a.refusal = "torvex returned status " + std::to_string(a.status);
        return a;
    }

    // Proportions are summed in double and each running total is rounded once to single precision.
    double cumulative = 0.0;
    for (int k = 0; k < a.n; ++k) {
        const float e = RES[TORVEX_RES_EIGVAL + k], prop = RES[TORVEX_RES_PROP + k];
        cumulative += prop;
        a.eigenvalue.push_back(e);
        // A negative eigenvalue gives a NaN standard deviation, which diagnose reports.
        a.sdev.push_back(static_cast<float>(std::sqrt(static_cast<double>(e))));
        a.proportion.push_back(prop);
        a.cumulative.push_back(static_cast<float>(cumulative));
    }
    for (int i = 0; i < a.n * a.n; ++i) {
        a.loading.push_back(RES[TORVEX_RES_LOAD + i]);
        a.vector.push_back(RES[TORVEX_RES_VEC + i]);
    }
    a.components = a.n;
    diagnose(a, dat);
    return a;
}

void retention(Analysis& a, double retain) {
    a.kaiser = 0;
    for (int k = 0; k < a.n; ++k)
        if (a.eigenvalue[static_cast<std::size_t>(k)] > 1.0f) ++a.kaiser;
    a.retain = retain;
    a.retain_count = 0;
    if (retain > 0.0) {
        a.retain_count = a.n;
        for (int k = 0; k < a.n; ++k)
            if (static_cast<double>(a.cumulative[static_cast<std::size_t>(k)]) >= retain) {
                a.retain_count = k + 1;
                break;
            }
    }
}

// Each cell is standardised with the analysis means and standard deviations, and score k is the
// sum of z_p·coef(p, k). Scores are appended n per row: analysed rows first in obs_kept order,
// then, with also_aside, the other kept rows in table order, flagged as supplementary.
void add_scores(Analysis& a, const Table& table, const std::vector<std::size_t>& obs_kept, bool also_aside) {
    a.has_scores = true;
    const std::size_t n = static_cast<std::size_t>(a.n);
    std::vector<double> sd(n);
    for (std::size_t p = 0; p < n; ++p) sd[p] = std::sqrt(a.variance[p]);
    auto project = [&](std::size_t i, bool aside) {
        std::vector<double> z(n);
        bool whole = true;
        for (std::size_t p = 0; p < n; ++p) {
            double x = 0.0;
            if (parse_number(table.cell(i, a.vars[p]), &x, table.decimal) != NumberStatus::kOk) whole = false;
            z[p] = (x - a.mean[p]) / sd[p];
        }
        a.score_rows.push_back(table.kept[i]);
        if (table.has_labels) a.score_labels.push_back(table.labels[i]);
        a.supplementary.push_back(aside ? 1 : 0);
        for (std::size_t k = 0; k < n; ++k) {
            double s = 0.0;
            for (std::size_t p = 0; p < n; ++p) s += z[p] * static_cast<double>(a.coef(static_cast<int>(p), static_cast<int>(k)));
            // A row with any cell that is not a number gets NaN for all n of its scores.
            a.scores.push_back(whole ? s : std::numeric_limits<double>::quiet_NaN());
        }
    };
    // Marks the kept-row indexes already projected, so the second pass skips them.
    std::vector<char> analysed(table.kept.size(), 0);
    for (std::size_t i : obs_kept) analysed[i] = 1;
    for (std::size_t i : obs_kept) project(i, false);
    if (!also_aside) return;
    for (std::size_t i = 0; i < table.kept.size(); ++i)
        if (!analysed[i]) project(i, true);
}

}  // namespace torvex_tool
