/*
 * Turns a finished Analysis into three outputs: an aligned text report, a JSON document, and a
 * long CSV with the columns kind, variable, component, value and row. All three walk the results
 * in the same order: variables, the importance of components, loadings, eigenvectors, retention
 * (Kaiser, an optional cumulative target and optional parallel analysis), and scores when present.
 * Float results pass through shortest or seven_digits, and doubles through digits or
 * shortest_double. Non-finite values become null in JSON and NaN, Inf or -Inf in text and CSV. CSV
 * cells that hold names are guarded against being run as formulas and are quoted where needed.
 */
#include "report.h"

#include "selection.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace torvex_tool {

namespace {

using Row = std::vector<std::string>;

// Width on a terminal: UTF-8 continuation bytes take no column.
std::size_t width(const std::string& s) {
    // Each code point counts as one column, whatever its byte length; "é", which is two bytes,
    // counts 1.
    std::size_t w = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++w;
    return w;
}

// Columns two blanks apart; the first left-aligned, the others right-aligned.
void table(std::string& out, const Row& header, const std::vector<Row>& rows) {
    // w is sized from the header, so no row may have more cells than the header.
    std::vector<std::size_t> w(header.size(), 0);
    auto widen = [&w](const Row& r) {
        for (std::size_t c = 0; c < r.size(); ++c) w[c] = std::max(w[c], width(r[c]));
    };
    widen(header);
    for (const Row& r : rows) widen(r);
    auto line = [&](const Row& r) {
        std::string s;
        for (std::size_t c = 0; c < r.size(); ++c) {
            // w[c] is the maximum width over the header and every row, so the subtraction never
            // goes below zero.
            const std::string pad(w[c] - width(r[c]), ' ');
            if (c > 0) s += "  ";
            // With w = {4, 6}, the row {"ab", "1.5"} becomes "ab  " followed by two blanks and "
            // 1.5".
            s += c == 0 ? r[c] + pad : pad + r[c];
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out += s + "\n";
    };
    line(header);
    for (const Row& r : rows) line(r);
}

// Components are numbered from 1: k = 0 gives "PC1".
std::string component(int k) { return "PC" + std::to_string(k + 1); }

// The selected names, comma-separated.
std::string name_list(const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
    return s;
}

nlohmann::ordered_json value(float x) {
    // The float goes through its shortest decimal and back, so 0.1f appears in JSON as 0.1 rather
    // than as the double 0.10000000149011612.
    if (!std::isfinite(x)) return nullptr;
    const std::string s = shortest(x);
    double d = 0.0;
    // s is the shortest text of a finite float, which from_chars reads as the nearest double.
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
}

nlohmann::ordered_json value(double x) {
    if (!std::isfinite(x)) return nullptr;
    return x;
}

template <class T>
nlohmann::ordered_json values(const std::vector<T>& v) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (T x : v) a.push_back(value(x));
    return a;
}

// A spreadsheet runs a cell that begins with one of these as a formula.
bool formula_lead(const std::string& s) {
    // A leading '-' counts as well, so a label such as "-3" is guarded like "=A1".
    return !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\t' || s[0] == '\r');
}

// A CSV field, quoted when it must be. Names and labels (text) that a spreadsheet would run as a
// formula get a leading apostrophe; numbers are written as they are.
std::string csv_field(const std::string& s, bool text = true) {
    // The apostrophe is added before the quoting test, so "=A1" becomes '=A1 and needs no quotes.
    const std::string t = text && formula_lead(s) ? "'" + s : s;
    // A field with a comma, a quote, CR or LF, or a leading or trailing blank is quoted with its
    // quotes doubled: say "hi" becomes "say ""hi""".
    const bool plain = t.find_first_of(",\"\r\n") == std::string::npos &&
                       (t.empty() || (t.front() != ' ' && t.back() != ' '));
    if (plain) return t;
    std::string q = "\"";
    for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Shortest text that reads back as x in double precision; NaN, Inf, -Inf otherwise.
std::string shortest_double(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[40];
    // Forty characters cover the longest shortest form of a double, such as
    // -1.2345678901234567e-308.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// A figure with d significant digits.
std::string digits(double x, int d) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[48];
    // %g gives d significant digits and switches to exponent form for very small or large values:
    // digits(1234.5678, 7) gives 1234.568, and digits(0.000012345, 3) gives 1.23e-05.
    std::snprintf(buf, sizeof buf, "%.*g", d, x);
    return buf;
}

// A mean shown to the digits its spread carries: seven significant digits, and more when the mean
// lies more than ten standard deviations from zero (a timestamp, a large offset), so that the last
// digit shown stays below a millionth of the standard deviation.
std::string mean_figure(double mean, double variance) {
    const double sd = std::sqrt(variance);
    int d = 7;
    // For mean 1e9 and sd 10, the ratio is 1e8, log10 gives 8, and d = 6 + 8 = 14. A zero spread
    // or a mean within ten deviations of zero keeps 7 digits, and 17 digits is the cap.
    if (std::isfinite(mean) && sd > 0.0 && std::fabs(mean) > 10.0 * sd)
        d = std::min(17, 6 + static_cast<int>(std::ceil(std::log10(std::fabs(mean) / sd))));
    return digits(mean, d);
}

std::string row_name(const Analysis& a, std::size_t i) {
    // A row's name is its label when the table has labels, otherwise its 1-based number from
    // score_rows.
    return a.score_labels.empty() ? std::to_string(a.score_rows[i] + 1) : a.score_labels[i];
}

std::string yes(bool b) { return b ? "yes" : "no"; }

}  // namespace

std::string shortest(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::string seven_digits(float x) { return digits(static_cast<double>(x), 7); }

std::string text_report(const Analysis& a) {
    // n is the number of selected variables and K the number of components reported; every table
    // below loops over these two.
    const int n = a.n, K = a.components;
    std::string out;
    out += "Principal component analysis of the correlation matrix\n";
    out += "  file          " + (a.file == "-" ? std::string("standard input") : a.file) + "\n";
    out += "  variables     " + std::to_string(n) + " of " + std::to_string(a.table_variables) + ": " +
           name_list(a.names) + "\n";
    if (!a.left_out.empty()) out += "  left out      " + name_list(a.left_out) + "\n";
    out += "  observations  " + std::to_string(a.m) + " of " + std::to_string(a.table_rows) + ": " +
           (a.obs.size() == 1 ? "row " : "rows ") + format_ranges(a.obs) + "\n";
    if (!a.omitted.empty())
        out += "  omitted       " + std::to_string(a.omitted.size()) + (a.omitted.size() == 1 ? " row" : " rows") +
               " with a missing value: " + format_ranges(a.omitted) + "\n";
    // Shown only when values were rounded to single precision the way a host would pass them.
    if (!a.full_precision) out += "  precision     as a host passes it (--as-host): values rounded to single precision as they are\n";

    out += "\nVariables (variance with divisor m = " + std::to_string(a.m) + ")\n";
    std::vector<Row> rows;
    for (int p = 0; p < n; ++p)
        rows.push_back({a.names[p], mean_figure(a.mean[p], a.variance[p]), digits(a.variance[p], 7)});
    table(out, {"", "mean", "variance"}, rows);

    out += "\nImportance of components\n";
    rows.clear();
    for (int k = 0; k < K; ++k)
        rows.push_back({component(k), seven_digits(a.eigenvalue[k]), seven_digits(a.sdev[k]),
                        seven_digits(a.proportion[k]), seven_digits(a.cumulative[k])});
    table(out, {"", "eigenvalue", "standard deviation", "proportion", "cumulative"}, rows);

    Row header{""};
    for (int k = 0; k < K; ++k) header.push_back(component(k));
    out += "\nLoadings (eigenvector times the standard deviation of its component)\n";
    rows.clear();
    for (int p = 0; p < n; ++p) {
        Row r{a.names[p]};
        for (int k = 0; k < K; ++k) r.push_back(seven_digits(a.load(p, k)));
        rows.push_back(r);
    }
    table(out, header, rows);

    out += "\nEigenvectors (unit length, largest coefficient positive)\n";
    rows.clear();
    for (int p = 0; p < n; ++p) {
        Row r{a.names[p]};
        for (int k = 0; k < K; ++k) r.push_back(seven_digits(a.coef(p, k)));
        rows.push_back(r);
    }
    table(out, header, rows);

    out += "\nComponents to keep\n";
    Row h{"", "eigenvalue", "above 1"};
    // The cumulative target column and its header appear only when a.retain > 0, so header and
    // rows keep the same cell count.
    if (a.retain > 0) h.push_back("cumulative to " + digits(a.retain, 6));
    if (a.has_parallel) {
        h.push_back("random mean");
        // The quantile becomes part of the header, for example "random q0.95".
        h.push_back("random q" + digits(a.parallel.quantile, 6));
        h.push_back("above random");
    }
    rows.clear();
    for (int k = 0; k < K; ++k) {
        // kaiser, retain_count and parallel_count count leading components: with kaiser = 2, PC1
        // and PC2 read yes and the rest no.
        Row r{component(k), seven_digits(a.eigenvalue[k]), yes(k < a.kaiser)};
        if (a.retain > 0) r.push_back(yes(k < a.retain_count));
        if (a.has_parallel) {
            r.push_back(digits(a.parallel.mean[k], 7));
            r.push_back(digits(a.parallel.upper[k], 7));
            r.push_back(yes(k < a.parallel_count));
        }
        rows.push_back(r);
    }
    table(out, h, rows);
    if (a.has_parallel)
        out += "Parallel analysis (Horn): " + std::to_string(a.parallel.replicates) + " tables of " +
               std::to_string(a.m) + " x " + std::to_string(n) + " independent normal values, quantile " +
               digits(a.parallel.quantile, 6) + ", seed " + std::to_string(a.parallel.seed) + "\n";
    const int s = a.suggested();
    out += "Suggested: " + std::to_string(s) + (s == 1 ? " component" : " components") + " (" +
           (a.has_parallel ? "parallel analysis" : "eigenvalues above 1") + ")\n";

    if (a.has_scores) {
        out += "\nScores (standardised values, divisor m, times the unit eigenvectors";
        bool any_aside = false;
        // supplementary holds a char flag per score row; any nonzero one adds the footnote for the
        // marker.
        for (char c : a.supplementary) any_aside = any_aside || c;
        out += any_aside ? "; * supplementary: projected, not analysed)\n" : ")\n";
        rows.clear();
        for (std::size_t i = 0; i < a.score_rows.size(); ++i) {
            // Supplementary rows carry " *" after their name, matching the footnote above.
            Row r{row_name(a, i) + (a.supplementary[i] ? " *" : "")};
            for (int k = 0; k < K; ++k) r.push_back(digits(a.score(i, k), 7));
            rows.push_back(r);
        }
        table(out, header, rows);
    }
    return out;
}

std::string json_report(const Analysis& a, const std::string& version) {
    using json = nlohmann::ordered_json;
    // ordered_json keeps keys in insertion order, so the document reads in the order written here.
    json j;
    j["program"] = "torvex-pca";
    j["version"] = version;
    j["file"] = a.file;
    j["status"] = a.status;
    if (!a.refusal.empty()) j["refusal"] = a.refusal;
    j["table"] = {{"variables", a.table_variables}, {"rows", a.table_rows}, {"row_labels", !a.labels.empty()}};

    json vars = json::array(), obs = json::array(), omitted = json::array();
    // Variable and observation numbers are written 1-based, matching the text report.
    for (std::size_t i = 0; i < a.vars.size(); ++i) vars.push_back({{"number", a.vars[i] + 1}, {"name", a.names[i]}});
    for (std::size_t i = 0; i < a.obs.size(); ++i) {
        json o = {{"number", a.obs[i] + 1}};
        if (!a.labels.empty()) o["label"] = a.labels[i];
        obs.push_back(o);
    }
    for (std::size_t r : a.omitted) omitted.push_back(r + 1);
    j["selection"] = {{"variables", vars}, {"observations", obs}, {"omitted", omitted}, {"left_out", a.left_out}};
    j["n"] = a.n;
    j["m"] = a.m;
    j["blocks"] = {{"NVAR", a.NVAR},
                   {"NOBS", a.NOBS},
                   {"packed_variables", a.packed_variables},
                   {"packed_observations", a.packed_observations}};
    json shifts = json::array();
    for (std::size_t p = 0; p < a.shift.size(); ++p)
        shifts.push_back({{"shift", value(a.shift[p])}, {"scale_exponent", a.exponent[p]}});
    j["precision"] = {{"full", a.full_precision}, {"variables", shifts}};

    json results = json::array();
    for (std::size_t p = 0; p < a.mean.size(); ++p)
        results.push_back({{"name", a.names[p]}, {"mean", value(a.mean[p])}, {"variance", value(a.variance[p])}});
    j["variables"] = results;

    // When torvex refused the table (status nonzero), only the selection, precision, variable
    // statistics and warnings are written.
    if (a.status == 0) {
        const int n = a.n, K = a.components;
        json comps = json::array();
        for (int k = 0; k < K; ++k) {
            json c = {{"component", k + 1},
                      {"eigenvalue", value(a.eigenvalue[k])},
                      {"standard_deviation", value(a.sdev[k])},
                      {"proportion", value(a.proportion[k])},
                      {"cumulative_proportion", value(a.cumulative[k])},
                      {"kaiser", k < a.kaiser}};
            // The key appears only when a cumulative target was given, just like the CSV rows of
            // that kind.
            if (a.retain > 0) c["within_retain"] = k < a.retain_count;
            if (a.has_parallel) {
                c["random_mean"] = value(a.parallel.mean[k]);
                c["random_quantile"] = value(a.parallel.upper[k]);
                c["above_random"] = k < a.parallel_count;
            }
            comps.push_back(c);
        }
        j["components"] = comps;
        json load = json::array(), vec = json::array();
        for (int p = 0; p < n; ++p) {
            // Loadings and eigenvectors are gathered as floats so that values() rounds them
            // through value(float) to their shortest decimal.
            std::vector<float> lr, vr;
            for (int k = 0; k < K; ++k) {
                lr.push_back(a.load(p, k));
                vr.push_back(a.coef(p, k));
            }
            load.push_back(values(lr));
            vec.push_back(values(vr));
        }
        j["loadings"] = load;      // row p: selected variable p, column k: component k
        j["eigenvectors"] = vec;
        json retention = {{"kaiser", a.kaiser}};
        // Absent retention methods appear as null rather than being dropped, so the key set stays
        // fixed.
        retention["retain"] = a.retain > 0 ? json{{"proportion", a.retain}, {"components", a.retain_count}} : json(nullptr);
        retention["parallel"] = a.has_parallel ? json{{"method", "Horn's parallel analysis: tables of independent "
                                                                 "standard normal values of the same shape, analysed by torvex"},
                                                      {"replicates", a.parallel.replicates},
                                                      {"quantile", a.parallel.quantile},
                                                      {"seed", a.parallel.seed},
                                                      {"components", a.parallel_count}}
                                               : json(nullptr);
        retention["suggested"] = a.suggested();
        j["retention"] = retention;
        if (a.has_scores) {
            json sc = json::array();
            for (std::size_t i = 0; i < a.score_rows.size(); ++i) {
                json r = {{"number", a.score_rows[i] + 1}};
                if (!a.score_labels.empty()) r["label"] = a.score_labels[i];
                r["supplementary"] = a.supplementary[i] != 0;
                json v = json::array();
                for (int k = 0; k < K; ++k) v.push_back(value(a.score(i, k)));
                r["scores"] = v;
                sc.push_back(r);
            }
            j["scores"] = sc;
        }
    }
    j["warnings"] = a.warnings;
    // Names come from the file as bytes: invalid UTF-8 becomes U+FFFD rather than an exception.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string csv_report(const Analysis& a) {
    const int n = a.n, K = a.components;
    // The CSV is long: one line per figure, with empty cells where a column does not apply.
    std::string out = "kind,variable,component,value,row\n";
    auto row = [&out](const char* kind, const std::string& var, int k, const std::string& x, const std::string& r = "") {
        // k = 0 leaves the component cell empty: row("eigenvalue", "", 1, "2.5") writes
        // eigenvalue,,1,2.5, and the line ends after the empty row cell.
        out += std::string(kind) + "," + csv_field(var) + "," + (k > 0 ? std::to_string(k) : "") + "," + x + "," +
               csv_field(r) + "\n";
    };
    auto f = [](float x) { return shortest(x); };
    // Means and variances are doubles and use shortest_double; component figures are floats and
    // use shortest.
    for (int p = 0; p < n; ++p) row("mean", a.names[p], 0, shortest_double(a.mean[p]));
    for (int p = 0; p < n; ++p) row("variance", a.names[p], 0, shortest_double(a.variance[p]));
    for (int k = 0; k < K; ++k) row("eigenvalue", "", k + 1, f(a.eigenvalue[k]));
    for (int k = 0; k < K; ++k) row("standard_deviation", "", k + 1, f(a.sdev[k]));
    for (int k = 0; k < K; ++k) row("proportion", "", k + 1, f(a.proportion[k]));
    for (int k = 0; k < K; ++k) row("cumulative_proportion", "", k + 1, f(a.cumulative[k]));
    for (int p = 0; p < n; ++p)
        for (int k = 0; k < K; ++k) row("loading", a.names[p], k + 1, f(a.load(p, k)));
    for (int p = 0; p < n; ++p)
        for (int k = 0; k < K; ++k) row("eigenvector", a.names[p], k + 1, f(a.coef(p, k)));
    // Flags are written as 1 or 0 for the leading kaiser components.
    for (int k = 0; k < K; ++k) row("kaiser", "", k + 1, k < a.kaiser ? "1" : "0");
    if (a.retain > 0)
        for (int k = 0; k < K; ++k) row("within_retain", "", k + 1, k < a.retain_count ? "1" : "0");
    if (a.has_parallel) {
        for (int k = 0; k < K; ++k) row("random_mean", "", k + 1, shortest_double(a.parallel.mean[k]));
        for (int k = 0; k < K; ++k) row("random_quantile", "", k + 1, shortest_double(a.parallel.upper[k]));
        for (int k = 0; k < K; ++k) row("above_random", "", k + 1, k < a.parallel_count ? "1" : "0");
    }
    // The suggested count sits in the value column, with no variable or component.
    row("suggested_components", "", 0, std::to_string(a.suggested()));
    if (a.has_scores)
        for (std::size_t i = 0; i < a.score_rows.size(); ++i)
            for (int k = 0; k < K; ++k)
                row(a.supplementary[i] ? "supplementary_score" : "score", "", k + 1, shortest_double(a.score(i, k)),
                    row_name(a, i));
    return out;
}

}  // namespace torvex_tool
