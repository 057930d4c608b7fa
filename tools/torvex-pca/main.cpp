// torvex-pca: principal component analysis of a CSV table on the command line, by torvex.
#include "csv.h"
#include "host.h"
#include "report.h"
#include "selection.h"
#include "svg.h"

#include "torvex.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

#ifndef TORVEX_VERSION
#  define TORVEX_VERSION "unknown"
#endif

using namespace torvex_tool;

namespace {

constexpr int kDone = 0, kRefused = 1, kBadInput = 2;

const char* const kFooter = R"(Input:
  A CSV file (RFC 4180) whose first line names the variables. A first column whose header is
  empty, or whose cells hold no number, holds row labels. Cells that are not selected may hold
  anything; every selected cell must be a number.

Selection (--vars, --obs): comma-separated numbers (from 1), ranges (2-5) and names (row labels
  for --obs); "quote" a name that holds a comma or looks like a number. Default: everything.
  One analysis takes 2 to 10 variables and at most 100 observations; variables and rows are
  analysed in table order.

Output: text (default); json (every value with status, names and selection; NaN as null); csv
  (tidy rows kind,variable,component,value). Variances use the divisor m, the number of
  observations. Each eigenvector has its coefficient of largest magnitude positive.

Exit status: 0 analysis done (warnings go to standard error when results hold NaN);
  1 analysis refused (fewer than 2 variables); 2 bad usage or bad input.

Examples:
  torvex-pca examples/usarrests.csv
  torvex-pca --vars Murder,Assault,Rape --obs 1-25 examples/usarrests.csv
  torvex-pca --vars=1,3-7 --plot mtcars.svg examples/mtcars.csv
  torvex-pca --format json - < examples/usarrests.csv
)";

void say(const char* kind, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "torvex-pca: %s%s\n", kind, message.c_str());
}

int error(const std::string& message) {
    say("error: ", message);
    return kBadInput;
}

std::string shown(const std::string& file) { return file == "-" ? "standard input" : file; }

// s in double quotes on one line; cells (limit 40) are cut short, paths (no limit) are not.
std::string quoted(std::string s, std::size_t limit = 0) {
    if (limit > 3 && s.size() > limit) s = s.substr(0, limit - 3) + "...";
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "\"" + s + "\"";
}

// The whole of a file, or of standard input for "-".
bool slurp(const std::string& file, std::string* text, std::string* why) {
    std::FILE* f = stdin;
    if (file == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
        f = std::fopen(file.c_str(), "rb");
        if (!f) {
            *why = "cannot open " + quoted(file) + ": " + std::strerror(errno);
            return false;
        }
    }
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, got);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    if (f != stdin) std::fclose(f);
    if (failed) *why = "cannot read " + (file == "-" ? std::string("standard input") : quoted(file)) + ": " +
                       std::strerror(err);
    return !failed;
}

std::string where(const std::string& file, std::size_t line, std::size_t field) {
    std::string s = shown(file);
    if (line > 0) s += ", line " + std::to_string(line);
    if (field > 0) s += ", column " + std::to_string(field);
    return s;
}

const char* why_not(NumberStatus s) {
    switch (s) {
        case NumberStatus::kEmpty: return "is empty";
        case NumberStatus::kNotNumber: return "is not a number";
        case NumberStatus::kNotFinite: return "is not a finite number";
        case NumberStatus::kOutOfRange: return "is beyond single precision (magnitude above 3.4e38 or below 1.4e-45)";
        case NumberStatus::kOk: break;
    }
    return "";
}

// The first selected cell, in file order, that is not a number: false with its message.
bool check_cells(const std::string& file, const Table& t, const std::vector<std::size_t>& vars,
                 const std::vector<std::size_t>& obs, std::string* message) {
    for (std::size_t r : obs)
        for (std::size_t v : vars) {
            float x;
            const NumberStatus s = parse_number(t.cell(r, v), &x);
            if (s == NumberStatus::kOk) continue;
            std::string row = "row " + std::to_string(r + 1);
            if (t.has_labels) row += " (" + quoted(t.labels[r], 40) + ")";
            *message = where(file, t.lines[r], t.field_of(v)) + ": variable " + quoted(display_name(t, v), 40) + ", " +
                       row + ": " + (s == NumberStatus::kEmpty ? "the cell " : "the cell " + quoted(t.cell(r, v), 40) + " ") +
                       why_not(s) + "; correct it, or leave the row out with --obs or the variable with --vars";
            return false;
        }
    return true;
}

bool write_file(const std::string& path, const std::string& content, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *why = "cannot write the plot to " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) {
        *why = "cannot write the plot to " + quoted(path) + ": " + std::strerror(ok ? errno : err);
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
    CLI::App app{"torvex-pca " TORVEX_VERSION
                 " - principal component analysis of the correlation matrix of a CSV table, by torvex",
                 "torvex-pca"};
    std::string file, vars_spec, obs_spec, format = "text", plot;
    app.add_option("file", file, "CSV file to analyse, or - for standard input")->required();
    app.add_option("--vars", vars_spec, "variables to analyse: names, numbers, ranges (default: all)");
    app.add_option("--obs", obs_spec, "observations (rows) to use: numbers, ranges, labels (default: all)");
    app.add_option("--format", format, "report format: text, json or csv (default: text)")
        ->check(CLI::IsMember({"text", "json", "csv"}));
    app.add_option("--plot", plot, "also write a scree plot and a loadings plot to this SVG file");
    app.set_version_flag("--version", "torvex-pca " TORVEX_VERSION);
    app.footer(kFooter);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return error(std::string(e.what()) + " (run torvex-pca --help for usage)");
    }

    std::string text, why;
    if (!slurp(file, &text, &why)) return error(why);
    Table table;
    InputError bad;
    if (!read_table(text, &table, &bad)) return error(where(file, bad.line, bad.field) + ": " + bad.message);
    std::string().swap(text);

    std::vector<std::string> names, labels;
    for (std::size_t v = 0; v < table.variables(); ++v) names.push_back(table.names[v]);
    if (table.has_labels) labels = table.labels;
    std::vector<std::size_t> vars, obs;
    if (vars_spec.empty() && !app.count("--vars")) {
        for (std::size_t v = 0; v < table.variables(); ++v) vars.push_back(v);
    } else if (!resolve_selection(vars_spec, names, table.variables(), "variable", &vars, &why)) {
        return error("--vars: " + why);
    }
    if (obs_spec.empty() && !app.count("--obs")) {
        for (std::size_t r = 0; r < table.rows(); ++r) obs.push_back(r);
    } else if (!resolve_selection(obs_spec, labels, table.rows(), "row", &obs, &why)) {
        return error("--obs: " + why);
    }
    const bool all_vars = !app.count("--vars"), all_obs = !app.count("--obs");
    if (vars.size() > TORVEX_MAX_SEL)
        return error(std::to_string(vars.size()) + " variables are selected" + (all_vars ? " (all, by default)" : "") +
                     ", and one analysis takes at most " + std::to_string(TORVEX_MAX_SEL) + ": choose up to " +
                     std::to_string(TORVEX_MAX_SEL) + " with --vars, e.g. --vars 1-" + std::to_string(TORVEX_MAX_SEL) +
                     " or by name");
    if (obs.size() > TORVEX_MAX_OBS)
        return error(std::to_string(obs.size()) + " observations are selected" +
                     (all_obs ? " (all rows, by default)" : "") + ", and one analysis takes at most " +
                     std::to_string(TORVEX_MAX_OBS) + ": choose up to " + std::to_string(TORVEX_MAX_OBS) +
                     " rows with --obs, e.g. --obs 1-" + std::to_string(TORVEX_MAX_OBS));
    if (!check_cells(file, table, vars, obs, &why)) return error(why);

    Analysis a = analyse(table, vars, obs);
    a.file = file;
    if (a.status != TORVEX_OK) {
        if (format == "json") std::fputs(json_report(a, TORVEX_VERSION).c_str(), stdout);
        say("analysis refused: ", a.refusal + (a.n < 2 ? "; select more with --vars" : ""));
        return kRefused;
    }
    if (!plot.empty() && !write_file(plot, svg_plot(a), &why)) return error(why);
    const std::string report =
        format == "json" ? json_report(a, TORVEX_VERSION) : format == "csv" ? csv_report(a) : text_report(a);
    std::fwrite(report.data(), 1, report.size(), stdout);
    for (const std::string& w : a.warnings) say("warning: ", w);
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {  // out of memory on a huge table, in practice
        return error(std::string("cannot complete: ") + e.what());
    }
}
