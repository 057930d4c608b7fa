#include "host.h"

#include "torvex.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#if defined(_WIN32)
#  include <io.h>
#  define TOOL_DUP _dup
#  define TOOL_DUP2 _dup2
#  define TOOL_CLOSE _close
#else
#  include <unistd.h>
#  define TOOL_DUP dup
#  define TOOL_DUP2 dup2
#  define TOOL_CLOSE close
#endif

namespace torvex_tool {

namespace {

// Points file descriptor 1 at standard error for its lifetime.
class StdoutToStderr {
public:
    StdoutToStderr() {
        std::fflush(stdout);
        saved_ = TOOL_DUP(1);
        if (saved_ >= 0) TOOL_DUP2(2, 1);
    }
    ~StdoutToStderr() {
        if (saved_ < 0) return;
        TOOL_DUP2(saved_, 1);
        TOOL_CLOSE(saved_);
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int saved_ = -1;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string number(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", x);
    return buf;
}

bool finite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// Why results hold NaN or infinities; also the singular case, whose zero eigenvalues are rounding.
void diagnose(Analysis& a, const float* DAT, const std::vector<std::size_t>& var_cols,
              const std::vector<std::size_t>& obs_rows) {
    const int n = a.n, m = a.m;
    if (m == 1) {
        a.warnings.push_back("only 1 observation is selected: every variance is 0 and every correlation is "
                             "undefined (0/0), so the components are not meaningful");
    } else {
        for (int p = 0; p < n; ++p) {
            const float* col = DAT + static_cast<std::size_t>(a.NOBS) * var_cols[static_cast<std::size_t>(p)];
            bool constant = true;
            for (std::size_t j = 1; j < obs_rows.size() && constant; ++j)
                constant = col[obs_rows[j]] == col[obs_rows[0]];
            const std::string who = "variable " + quoted(a.names[static_cast<std::size_t>(p)]);
            if (constant)
                a.warnings.push_back(who + " is constant over the selected observations (variance 0): its "
                                           "correlations are undefined, so the components are not meaningful");
            else if (!(a.variance[static_cast<std::size_t>(p)] > 0.0f))
                a.warnings.push_back(who + " has a variance of " + number(a.variance[static_cast<std::size_t>(p)]) +
                                     " after rounding (its values vary too little for their size): its "
                                     "correlations are not meaningful");
        }
        if (m <= n)
            a.warnings.push_back("only " + std::to_string(m) + " observations for " + std::to_string(n) +
                                 " variables: the correlation matrix is singular and its smallest " +
                                 std::to_string(n - m + 1) + " eigenvalues are 0 up to rounding");
    }
    for (int k = 0; k < n; ++k) {
        const float e = a.eigenvalue[static_cast<std::size_t>(k)];
        if (std::isfinite(e) && e < 0.0f)
            a.warnings.push_back("component " + std::to_string(k + 1) + " has a negative eigenvalue (" + number(e) +
                                 ") from rounding in a singular correlation matrix: its standard deviation and "
                                 "loadings are NaN");
    }
    const bool all_finite = finite(a.mean) && finite(a.variance) && finite(a.eigenvalue) && finite(a.sdev) &&
                            finite(a.proportion) && finite(a.cumulative) && finite(a.loading) && finite(a.vector);
    if (!all_finite && a.warnings.empty())
        a.warnings.push_back("the results hold NaN or infinite values");
}

}  // namespace

std::string display_name(const Table& table, std::size_t v) {
    if (table.names[v].empty()) return "V" + std::to_string(v + 1);
    std::string name = table.names[v];
    for (char& c : name)  // a line break or tab in a header would break the report's lines
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return name;
}

Analysis analyse(const Table& table, const std::vector<std::size_t>& vars, const std::vector<std::size_t>& obs) {
    Analysis a;
    a.table_variables = table.variables();
    a.table_rows = table.rows();
    a.vars = vars;
    a.obs = obs;
    for (std::size_t v : vars) a.names.push_back(display_name(table, v));
    if (table.has_labels)
        for (std::size_t r : obs) a.labels.push_back(table.labels[r]);
    a.n = static_cast<int>(vars.size());
    a.m = static_cast<int>(obs.size());

    // Columns and rows of the table that go into DAT: all of them when they fit, else the selection.
    a.packed_variables = table.variables() > TORVEX_MAX_VAR;
    a.packed_observations = table.rows() > TORVEX_MAX_OBS;
    std::vector<std::size_t> cols, rows;
    std::vector<char> var_on(table.variables(), 0), obs_on(table.rows(), 0);
    for (std::size_t v : vars) var_on[v] = 1;
    for (std::size_t r : obs) obs_on[r] = 1;
    for (std::size_t v = 0; v < table.variables(); ++v)
        if (!a.packed_variables || var_on[v]) cols.push_back(v);
    for (std::size_t r = 0; r < table.rows(); ++r)
        if (!a.packed_observations || obs_on[r]) rows.push_back(r);
    a.NVAR = static_cast<int>(cols.size());
    a.NOBS = static_cast<int>(rows.size());

    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {0};
    float RES[TORVEX_RES_SIZE];
    float DAT[TORVEX_DAT_SIZE];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float& x : RES) x = nan;
    for (float& x : DAT) x = nan;  // cells that are no numbers stay NaN: torvex never reads them

    ICTL[TORVEX_ICTL_NVAR] = a.NVAR;
    ICTL[TORVEX_ICTL_NOBS] = a.NOBS;
    ICTL[TORVEX_ICTL_STATUS] = -1;  // torvex writes it on every call
    std::vector<std::size_t> var_cols, obs_rows;  // positions in the blocks of the selected ones
    for (std::size_t c = 0; c < cols.size(); ++c) {
        ICTL[TORVEX_ICTL_VARFLAG + c] = var_on[cols[c]] ? 1 : 0;
        if (var_on[cols[c]]) var_cols.push_back(c);
    }
    for (std::size_t o = 0; o < rows.size(); ++o) {
        ICTL[TORVEX_ICTL_OBSFLAG + o] = obs_on[rows[o]] ? 1 : 0;
        if (obs_on[rows[o]]) obs_rows.push_back(o);
    }
    for (std::size_t c = 0; c < cols.size(); ++c)
        for (std::size_t o = 0; o < rows.size(); ++o) {
            float x;
            if (parse_number(table.cell(rows[o], cols[c]), &x) == NumberStatus::kOk) DAT[o + rows.size() * c] = x;
        }

    {
        const StdoutToStderr divert;
        torvex(ICTL, RES, DAT);
    }
    a.status = ICTL[TORVEX_ICTL_STATUS];

    const int n = a.n;
    if (n >= 1 && n <= TORVEX_MAX_SEL && (a.status == TORVEX_OK || n == 1)) {
        for (int p = 0; p < n; ++p) {
            a.mean.push_back(RES[TORVEX_RES_MEAN + p]);
            a.variance.push_back(RES[TORVEX_RES_VAR + p]);
        }
    }
    if (a.status != TORVEX_OK) {
        if (n < 2)
            a.refusal = std::string(n == 1 ? "only 1 variable (" + a.names[0] + ") is" : "no variable is") +
                        " selected: principal components need at least 2 variables";
        else
            a.refusal = "torvex returned status " + std::to_string(a.status);
        return a;
    }

    double cumulative = 0.0;
    for (int k = 0; k < n; ++k) {
        const float e = RES[TORVEX_RES_EIGVAL + k], prop = RES[TORVEX_RES_PROP + k];
        cumulative += prop;
        a.eigenvalue.push_back(e);
        a.sdev.push_back(static_cast<float>(std::sqrt(static_cast<double>(e))));
        a.proportion.push_back(prop);
        a.cumulative.push_back(static_cast<float>(cumulative));
    }
    for (int i = 0; i < n * n; ++i) {
        a.loading.push_back(RES[TORVEX_RES_LOAD + i]);
        a.vector.push_back(RES[TORVEX_RES_VEC + i]);
    }
    diagnose(a, DAT, var_cols, obs_rows);
    return a;
}

}  // namespace torvex_tool
