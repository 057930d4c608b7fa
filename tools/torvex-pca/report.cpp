#include "report.h"

#include "selection.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace torvex_tool {

namespace {

using Row = std::vector<std::string>;

// Width on a terminal: UTF-8 continuation bytes take no column.
std::size_t width(const std::string& s) {
    std::size_t w = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++w;
    return w;
}

// Columns two blanks apart; the first left-aligned, the others right-aligned.
void table(std::string& out, const Row& header, const std::vector<Row>& rows) {
    std::vector<std::size_t> w(header.size(), 0);
    auto widen = [&w](const Row& r) {
        for (std::size_t c = 0; c < r.size(); ++c) w[c] = std::max(w[c], width(r[c]));
    };
    widen(header);
    for (const Row& r : rows) widen(r);
    auto line = [&](const Row& r) {
        std::string s;
        for (std::size_t c = 0; c < r.size(); ++c) {
            const std::string pad(w[c] - width(r[c]), ' ');
            if (c > 0) s += "  ";
            s += c == 0 ? r[c] + pad : pad + r[c];
        }
        while (!s.empty() && s.back() == ' ') s.pop_back();
        out += s + "\n";
    };
    line(header);
    for (const Row& r : rows) line(r);
}

std::string component(int k) { return "PC" + std::to_string(k + 1); }

// The selected names, comma-separated.
std::string name_list(const std::vector<std::string>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
    return s;
}

nlohmann::ordered_json value(float x) {
    if (!std::isfinite(x)) return nullptr;
    const std::string s = shortest(x);
    double d = 0.0;
    std::from_chars(s.data(), s.data() + s.size(), d);
    return d;
}

nlohmann::ordered_json values(const std::vector<float>& v) {
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (float x : v) a.push_back(value(x));
    return a;
}

// A CSV field, quoted when it must be.
std::string csv_field(const std::string& s) {
    const bool plain = s.find_first_of(",\"\r\n") == std::string::npos &&
                       (s.empty() || (s.front() != ' ' && s.back() != ' '));
    if (plain) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

}  // namespace

std::string shortest(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::string seven_digits(float x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(x));
    return buf;
}

std::string text_report(const Analysis& a) {
    const int n = a.n;
    std::string out;
    out += "Principal component analysis of the correlation matrix\n";
    out += "  file          " + (a.file == "-" ? std::string("standard input") : a.file) + "\n";
    out += "  variables     " + std::to_string(n) + " of " + std::to_string(a.table_variables) + ": " +
           name_list(a.names) + "\n";
    out += "  observations  " + std::to_string(a.m) + " of " + std::to_string(a.table_rows) + ": " +
           (a.obs.size() == 1 ? "row " : "rows ") + format_ranges(a.obs) + "\n";

    out += "\nVariables (variance with divisor m = " + std::to_string(a.m) + ")\n";
    std::vector<Row> rows;
    for (int p = 0; p < n; ++p)
        rows.push_back({a.names[p], seven_digits(a.mean[p]), seven_digits(a.variance[p])});
    table(out, {"", "mean", "variance"}, rows);

    out += "\nImportance of components\n";
    rows.clear();
    for (int k = 0; k < n; ++k)
        rows.push_back({component(k), seven_digits(a.eigenvalue[k]), seven_digits(a.sdev[k]),
                        seven_digits(a.proportion[k]), seven_digits(a.cumulative[k])});
    table(out, {"", "eigenvalue", "standard deviation", "proportion", "cumulative"}, rows);

    Row header{""};
    for (int k = 0; k < n; ++k) header.push_back(component(k));
    out += "\nLoadings (eigenvector times the standard deviation of its component)\n";
    rows.clear();
    for (int p = 0; p < n; ++p) {
        Row r{a.names[p]};
        for (int k = 0; k < n; ++k) r.push_back(seven_digits(a.load(p, k)));
        rows.push_back(r);
    }
    table(out, header, rows);

    out += "\nEigenvectors (unit length, largest coefficient positive)\n";
    rows.clear();
    for (int p = 0; p < n; ++p) {
        Row r{a.names[p]};
        for (int k = 0; k < n; ++k) r.push_back(seven_digits(a.coef(p, k)));
        rows.push_back(r);
    }
    table(out, header, rows);
    return out;
}

std::string json_report(const Analysis& a, const std::string& version) {
    using json = nlohmann::ordered_json;
    json j;
    j["program"] = "torvex-pca";
    j["version"] = version;
    j["file"] = a.file;
    j["status"] = a.status;
    if (!a.refusal.empty()) j["refusal"] = a.refusal;
    j["table"] = {{"variables", a.table_variables}, {"rows", a.table_rows}, {"row_labels", !a.labels.empty()}};

    json vars = json::array(), obs = json::array();
    for (std::size_t i = 0; i < a.vars.size(); ++i) vars.push_back({{"number", a.vars[i] + 1}, {"name", a.names[i]}});
    for (std::size_t i = 0; i < a.obs.size(); ++i) {
        json o = {{"number", a.obs[i] + 1}};
        if (!a.labels.empty()) o["label"] = a.labels[i];
        obs.push_back(o);
    }
    j["selection"] = {{"variables", vars}, {"observations", obs}};
    j["n"] = a.n;
    j["m"] = a.m;
    j["blocks"] = {{"NVAR", a.NVAR},
                   {"NOBS", a.NOBS},
                   {"packed_variables", a.packed_variables},
                   {"packed_observations", a.packed_observations}};

    json results = json::array();
    for (std::size_t p = 0; p < a.mean.size(); ++p)
        results.push_back({{"name", a.names[p]}, {"mean", value(a.mean[p])}, {"variance", value(a.variance[p])}});
    j["variables"] = results;

    if (a.status == 0) {
        const int n = a.n;
        json comps = json::array();
        for (int k = 0; k < n; ++k)
            comps.push_back({{"component", k + 1},
                             {"eigenvalue", value(a.eigenvalue[k])},
                             {"standard_deviation", value(a.sdev[k])},
                             {"proportion", value(a.proportion[k])},
                             {"cumulative_proportion", value(a.cumulative[k])}});
        j["components"] = comps;
        json load = json::array(), vec = json::array();
        for (int p = 0; p < n; ++p) {
            std::vector<float> lr, vr;
            for (int k = 0; k < n; ++k) {
                lr.push_back(a.load(p, k));
                vr.push_back(a.coef(p, k));
            }
            load.push_back(values(lr));
            vec.push_back(values(vr));
        }
        j["loadings"] = load;      // row p: selected variable p, column k: component k
        j["eigenvectors"] = vec;
    }
    j["warnings"] = a.warnings;
    // Names come from the file as bytes: invalid UTF-8 becomes U+FFFD rather than an exception.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string csv_report(const Analysis& a) {
    const int n = a.n;
    std::string out = "kind,variable,component,value\n";
    auto row = [&out](const char* kind, const std::string& var, int k, float x) {
        out += std::string(kind) + "," + csv_field(var) + "," + (k > 0 ? std::to_string(k) : "") + "," +
               shortest(x) + "\n";
    };
    for (int p = 0; p < n; ++p) row("mean", a.names[p], 0, a.mean[p]);
    for (int p = 0; p < n; ++p) row("variance", a.names[p], 0, a.variance[p]);
    for (int k = 0; k < n; ++k) row("eigenvalue", "", k + 1, a.eigenvalue[k]);
    for (int k = 0; k < n; ++k) row("standard_deviation", "", k + 1, a.sdev[k]);
    for (int k = 0; k < n; ++k) row("proportion", "", k + 1, a.proportion[k]);
    for (int k = 0; k < n; ++k) row("cumulative_proportion", "", k + 1, a.cumulative[k]);
    for (int p = 0; p < n; ++p)
        for (int k = 0; k < n; ++k) row("loading", a.names[p], k + 1, a.load(p, k));
    for (int p = 0; p < n; ++p)
        for (int k = 0; k < n; ++k) row("eigenvector", a.names[p], k + 1, a.coef(p, k));
    return out;
}

}  // namespace torvex_tool
