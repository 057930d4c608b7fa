// torvex-pca: principal component analysis of a CSV table on the command line, by torvex.
#include "csv.h"
#include "host.h"
#include "parallel.h"
#include "read_ahead.h"
#include "report.h"
#include "selection.h"
#include "svg.h"

#include "torvex.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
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
// The default applies when the build does not define TORVEX_VERSION; the value appears in the help
// title, in --version and in the JSON report.
#  define TORVEX_VERSION "unknown"
#endif

using namespace torvex_tool;

namespace {

// Exit codes: kDone when a report was written, kRefused when torvex returned a status other than
// TORVEX_OK, and kBadInput for every usage, input or output error, including exceptions caught in
// main.
constexpr int kDone = 0, kRefused = 1, kBadInput = 2;

// CLI11 prints this text after the option list of --help.
const char* const kFooter = R"(Input:
  A table of comma-, semicolon- or tab-separated values (RFC 4180 quoting), or - for standard
  input. The separator is found from the first line (a first line "sep=;" sets it); where it is
  not a comma, a decimal comma reads as well as a point. Blank lines are skipped. The first line
  names the variables (--no-header: it is data, and the variables are V1, V2, ...). A first
  column whose header is empty, or whose cells hold no number, holds row labels.

Selection (--vars, --obs): comma-separated numbers (from 1), ranges (2-5) and names (row labels
  for --obs); "quote" a name that holds a comma or looks like a number. Default: every numeric
  column (the report names those left out) and every row. One analysis takes 2 to 10 variables
  and at most 100 observations, in table order.

Missing values: the cells empty, NA, NaN, N/A, . and - (--na sets the list besides the empty
  cell). A selected cell that is missing is an error, unless --missing omit leaves its row out.

Precision: each variable is shifted by its median and scaled by a power of two in double
  precision before it is rounded into torvex's single-precision block, and means and variances
  are reported with both undone. --as-host passes the values as they are, as a host would.

Output: text (default); json (every value with status, names and selection; NaN as null);
  csv (tidy rows kind,variable,component,value). Variances use the divisor m. Each eigenvector
  has its coefficient of largest magnitude positive. --scores adds each row's component scores.

Exit status: 0 analysis done (warnings go to standard error when results hold NaN);
  1 analysis refused (fewer than 2 variables); 2 bad usage or bad input.

Examples:
  torvex-pca examples/usarrests.csv
  torvex-pca --vars Murder,Assault,Rape --obs 1-25 examples/usarrests.csv
  torvex-pca --missing omit --scores --parallel 1000 --seed 7 data.csv
  torvex-pca --vars=1,3-7 --plot mtcars.svg examples/mtcars.csv
  torvex-pca --format json - < examples/usarrests.csv
)";

// Flushing stdout first keeps report text already written ahead of the message when both streams
// go to the same terminal or file; kind carries its own trailing blank, as in "error: ".
void say(const char* kind, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "torvex-pca: %s%s\n", kind, message.c_str());
}

// Returns kBadInput so that run can end with return error(...) in a single statement.
int error(const std::string& message) {
    say("error: ", message);
    return kBadInput;
}

std::string shown(const std::string& file) { return file == "-" ? "standard input" : file; }

// s in double quotes on one line; cells (limit 40) are cut short, paths (no limit) are not.
std::string quoted(std::string s, std::size_t limit = 0) {
    // With limit 40, a 50-character cell keeps its first 37 characters plus "...", 40 in all; the
    // limit > 3 test keeps limit - 3 from wrapping. Bytes below 0x20, such as tabs and newlines,
    // become blanks so that the message stays on one line.
    if (limit > 3 && s.size() > limit) s = s.substr(0, limit - 3) + "...";
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return "\"" + s + "\"";
}

std::string where(const std::string& file, std::size_t line, std::size_t field) {
    std::string s = shown(file);
    if (line > 0) s += ", line " + std::to_string(line);
    if (field > 0) s += ", column " + std::to_string(field);
    return s;
}

bool write_file(const std::string& path, const std::string& content, std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *why = "cannot write the plot to " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // errno is saved straight after fwrite, because fclose may overwrite it. A short write reports
    // fwrite's error, and a failed close after a full write reports fclose's error.
    const bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    const int err = errno;
    if (std::fclose(f) != 0 || !ok) {
        *why = "cannot write the plot to " + quoted(path) + ": " + std::strerror(ok ? errno : err);
        return false;
    }
    return true;
}

// Options that take an optional value: "--parallel" alone (or before something that is not its
// value) becomes "--parallel=1000", so that a file name after it is never taken for the value.
std::vector<std::string> with_defaults(int argc, char** argv) {
    // argv[0] is dropped. "--parallel data.csv" becomes "--parallel=1000 data.csv", while
    // "--parallel 500" stays two arguments because 500 is all digits. "--scores x.csv" becomes
    // "--scores=analysed", and "--scores all" passes unchanged.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const std::string next = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--parallel" && (next.empty() || next.find_first_not_of("0123456789") != std::string::npos)) {
            args.push_back("--parallel=1000");
        } else if (a == "--scores" && next != "all" && next != "analysed") {
            args.push_back("--scores=analysed");
        } else {
            args.push_back(a);
        }
    }
    return args;
}

// With no --sep the string is empty and the result is 0, which leaves the reader to find the
// separator from the first line.
char separator_of(const std::string& s) {
    if (s == "," || s == "comma") return ',';
    if (s == ";" || s == "semicolon") return ';';
    if (s == "\t" || s == "tab" || s == "\\t") return '\t';
    return 0;
}

// The first cells that are not numbers among the selected rows and variables, in file order, as one
// line: at most kOddCells of them, then how many more.
// Cells that are not numbers, each with its variable (from 0).
struct OddCells {
    // Parallel to cells: vars[i] is the variable of cells[i].
    std::vector<OddCell> cells;
    std::vector<std::size_t> vars;
};

// The variables a table's numeric columns make, and in *left_out the others with their reason.
std::vector<std::size_t> numeric_columns(const Table& table, std::vector<std::string>* left_out) {
    // A column stays when it has at least as many numbers as text cells. For example, 98 numbers
    // and 2 words stay, and those 2 cells are reported as errors later. A column with neither, all
    // cells missing, counts as empty. A column 0 taken for row numbers is always left out.
    std::vector<std::size_t> vars;
    for (std::size_t v = 0; v < table.variables(); ++v) {
        const ColumnSummary& c = table.columns[v];
        const std::string name = quoted(display_name(table, v));
        if (v == 0 && table.row_numbers)
            left_out->push_back(name + " (1, 2, ..., " + std::to_string(table.rows) + ": a probable row number)");
        else if (c.numbers == 0 && c.text == 0)
            left_out->push_back(name + " (empty)");
        else if (c.text > c.numbers)  // mostly words; a number column with a few bad cells stays
            left_out->push_back(name + " (text)");
        else
            vars.push_back(v);
    }
    return vars;
}

// The first kOddCells text cells and missing cells of the variables in the chosen rows (chosen:
// per row of table.selected), in file order.
void odd_cells(const Table& table, const std::vector<std::size_t>& vars, const std::vector<char>& chosen,
               OddCells* text, OddCells* missing) {
    // Sorting the (cell, variable) pairs by row and then by variable gives file order. A single
    // forward cursor over table.selected then finds each row's selected index, so the walk depends
    // on table.selected being ascending.
    std::vector<std::pair<const OddCell*, std::size_t>> odd;
    for (std::size_t v : vars)
        for (const OddCell& c : table.columns[v].odd) odd.emplace_back(&c, v);
    std::sort(odd.begin(), odd.end(), [](const auto& a, const auto& b) {
        return a.first->row != b.first->row ? a.first->row < b.first->row : a.second < b.second;
    });
    std::size_t s = 0;
    for (const auto& [c, v] : odd) {
        while (s < table.selected.size() && table.selected[s] < c->row) ++s;
        // Cells of rows that are not held among the selected rows, or not chosen, are passed over.
        if (s == table.selected.size() || table.selected[s] != c->row || !chosen[s]) continue;
        // Text cells go to text; every other kind goes to missing.
        OddCells* list = c->kind == CellKind::kText ? text : missing;
        // Only the first kOddCells of each list are stored. The callers count the totals for the
        // "and N more" tail themselves.
        if (list->cells.size() < kOddCells) {
            list->cells.push_back(*c);
            list->vars.push_back(v);
        }
    }
}

std::string list_cells(const Table& t, const OddCells& odd, std::size_t total) {
    const std::vector<OddCell>& cells = odd.cells;
    std::string s;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const OddCell& c = cells[i];
        const std::size_t v = odd.vars[i];
        std::string row = "row " + std::to_string(c.row + 1);
        if (t.has_labels) {
            // Labels are indexed by position in t.kept, so a binary search maps the table row to
            // that position; a row that is not kept gets no label.
            const auto at = std::lower_bound(t.kept.begin(), t.kept.end(), c.row);
            if (at != t.kept.end() && *at == c.row) row += " (" + quoted(t.labels[static_cast<std::size_t>(at - t.kept.begin())], 40) + ")";
        }
        const std::string_view cell = trim(c.text);
        s += (i ? "; " : "") + std::string("line ") + std::to_string(c.line) + ", column " +
             std::to_string(t.field_of(v)) + " (variable " + quoted(display_name(t, v), 40) + ", " + row +
             "): " + (cell.empty() ? std::string("empty") : quoted(std::string(cell), 40));
    }
    // For example, a total of 7 with 5 cells listed ends with "; and 2 more".
    if (total > cells.size()) s += "; and " + std::to_string(total - cells.size()) + " more";
    return s;
}

// Only n == 1 takes the singular form, so 0 reads "0 selected cells are".
std::string plural(std::size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The steps run in order: parse the arguments, read the table in one pass, resolve variables and
// rows, reject cells that are not numbers, call torvex, then apply retention, parallel analysis,
// scores, the plot and the report. The result is the exit status.
int run(int argc, char** argv) {
    CLI::App app{"torvex-pca " TORVEX_VERSION
                 " - principal component analysis of the correlation matrix of a table, by torvex",
                 "torvex-pca"};
    std::string file, vars_spec, obs_spec, format = "text", plot, sep, decimal, na, missing = "error", scores;
    bool no_header = false, as_host = false, verbose = false;
    double retain = 0.0, quantile = 0.95;
    std::size_t parallel = 0, components = 0;
    std::uint64_t seed = 1;
    unsigned threads = 0;
    app.add_option("file", file, "table to analyse, or - for standard input")->required();
    app.add_option("--vars", vars_spec, "variables to analyse: names, numbers, ranges (default: every numeric column)");
    app.add_option("--obs", obs_spec, "observations (rows) to use: numbers, ranges, labels (default: all)");
    app.add_option("--sep", sep, "separator: comma, semicolon or tab (default: found from the first line)")
        ->check(CLI::IsMember({",", ";", "\t", "\\t", "comma", "semicolon", "tab"}));
    app.add_option("--decimal", decimal, "decimal mark: . or , (default: ., and , too where the separator is not ,)")
        ->check(CLI::IsMember({".", ","}));
    app.add_flag("--no-header", no_header, "the first line is data: name the variables V1, V2, ...");
    app.add_option("--na", na, "tokens of a missing value, comma-separated (default: NA,NaN,N/A,.,-; an empty cell always)");
    app.add_option("--missing", missing, "rows with a missing selected cell: error (default) or omit")
        ->check(CLI::IsMember({"error", "omit"}));
    app.add_flag("--as-host", as_host, "pass the values to torvex as they are, without shift and scale");
    app.add_option("--scores", scores, "add the component scores of the analysed rows; all: of every row")
        ->check(CLI::IsMember({"analysed", "all"}));
    app.add_option("--retain", retain, "cumulative proportion of variance to retain, e.g. 0.9")
        ->check(CLI::Range(0.0, 1.0));
    // parallel stays 0 when the option is absent, and 0 turns the parallel analysis off; a given
    // value must lie between 2 and 100000000.
    app.add_option("--parallel", parallel, "parallel analysis with N random tables (default 1000)")
        ->check(CLI::Range(std::size_t(2), std::size_t(100000000)));
    app.add_option("--quantile", quantile, "quantile of the random eigenvalues (default 0.95)")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--seed", seed, "seed of the random tables (default 1)");
    app.add_option("--threads", threads, "threads of the parallel analysis (default: every core)");
    // The value is capped at the number of analysed variables at its use.
    app.add_option("--components", components, "report the first K components only")
        ->check(CLI::Range(std::size_t(1), std::size_t(TORVEX_MAX_SEL)));
    app.add_option("--format", format, "report format: text, json or csv (default: text)")
        ->check(CLI::IsMember({"text", "json", "csv"}));
    app.add_option("--plot", plot, "also write a scree plot, the loadings and a biplot to this SVG file");
    app.add_flag("--verbose", verbose, "also show what torvex itself writes when it refuses an analysis");
    app.set_version_flag("--version", "torvex-pca " TORVEX_VERSION);
    app.footer(kFooter);
    try {
        std::vector<std::string> args = with_defaults(argc, argv);
        // CLI11's parse of a vector takes the arguments in reverse order, last first.
        std::reverse(args.begin(), args.end());
        app.parse(args);
    } catch (const CLI::Success& e) {
        // --help and --version end parsing with CLI::Success; app.exit prints the text and returns
        // 0.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // Parse errors get this program's own message format and exit status 2 rather than
        // CLI11's.
        return error(std::string(e.what()) + " (run torvex-pca --help for usage)");
    }
    const bool omit = missing == "omit";
    const bool scores_all = scores == "all";

    // --- reading: one pass, keeping the cells of the rows the selection may need
    ReadOptions options;
    options.sep = separator_of(sep);
    options.header = !no_header;
    // The option check allows only "." or ",", so the first character is the whole value.
    if (!decimal.empty()) options.cells.decimal = decimal[0];
    if (app.count("--na")) {
        // A given --na replaces the default token list. The empty cell goes in first so that it
        // stays missing. The loop runs to i == na.size() to flush the last token, and blank tokens
        // are skipped: "NA, -999" gives {"", "NA", "-999"}.
        options.cells.missing = {""};
        std::string token;
        for (std::size_t i = 0; i <= na.size(); ++i) {
            if (i == na.size() || na[i] == ',') {
                const std::string_view t = trim(token);
                if (!t.empty()) options.cells.missing.emplace_back(t);
                token.clear();
            } else {
                token += na[i];
            }
        }
    }
    const bool pick_rows = app.count("--obs") > 0;
    SelectionPreview preview;
    std::string why;
    // --obs is parsed before reading so that the reader can drop rows it can never choose.
    if (pick_rows && !preview.parse(obs_spec, &why)) return error("--obs: " + why);
    if (pick_rows)
        options.keep_row = [&preview, scores_all](std::size_t r, std::string_view first) {
            return preview.may_choose(r, first) ? Keep::kSelected : scores_all ? Keep::kAside : Keep::kNo;
        };
    // Beyond this many rows (complete ones, with omit) no analysis fits, so no more are kept; a
    // margin covers rows whose first cell spells an item of --obs without being chosen by it.
    options.keep_limit = scores_all ? std::numeric_limits<std::size_t>::max() : 2 * TORVEX_MAX_OBS;
    options.limit_complete = omit;

    std::FILE* f = stdin;
    if (file == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
    } else {
        f = std::fopen(file.c_str(), "rb");
        if (!f) return error("cannot open " + quoted(file) + ": " + std::strerror(errno));
    }
    // Large blocks are asked for: unbuffered, each is one read of the file, without the stream's
    // own buffer between. A regular file is read ahead of the scan on a thread of its own.
    std::setvbuf(f, nullptr, _IONBF, 0);
    int read_errno = 0;
    Table table;
    InputError bad;
    bool read = false;
    {
        ReadAhead input(file_bytes(f, &read_errno), regular_file(f));
        RecordReader reader([&input](char* buf, std::size_t size, bool* failed) { return input.read(buf, size, failed); },
                            options.sep);
        read = read_table(reader, options, &table, &bad);
    }  // the thread, if any, joined: the file is no longer read
    // Standard input is left open; only a file this function opened is closed.
    if (f != stdin) std::fclose(f);
    if (!read) {
        // An unreadable input reports the system error stored in read_errno; other faults carry a
        // line and a field for where().
        if (bad.fault == InputFault::kUnreadable)
            return error("cannot read " + (file == "-" ? std::string("standard input") : quoted(file)) + ": " +
                         std::strerror(read_errno));
        return error(where(file, bad.line, bad.field) + ": " + bad.message);
    }

    // --- variables
    std::vector<std::size_t> vars;
    std::vector<std::string> left_out;
    const bool all_vars = !app.count("--vars");
    if (all_vars) {
        // Only the default selection filters out non-numeric columns. An explicit --vars can name
        // a text column, which then fails at the cell check below.
        vars = numeric_columns(table, &left_out);
    } else if (!resolve_selection(vars_spec, table.names, table.variables(), "variable", &vars, &why)) {
        return error("--vars: " + why);
    }

    // --- rows: positions chosen, then their places among the selected and the kept rows
    std::vector<std::size_t> chosen;
    if (!pick_rows) {
        chosen = table.selected;
    } else {
        std::vector<std::string> names;
        std::vector<std::size_t> at;
        // Only labels the preview spells are offered as names, each with its row position. Without
        // a label column, names stays empty and only numbers and ranges resolve.
        if (table.has_labels)
            for (std::size_t i = 0; i < table.kept.size(); ++i)
                if (preview.spells(table.labels[i])) {
                    names.push_back(table.labels[i]);
                    at.push_back(table.kept[i]);
                }
        if (!resolve_selection(obs_spec, names, at, table.has_labels, table.rows, "row", &chosen, &why))
            return error("--obs: " + why);
    }
    std::vector<std::size_t> in_selected, in_kept;  // per chosen row; npos when not held
    {
        // Both cursors only move forward, so chosen must be ascending. For example, with selected
        // {0, 2, 5} and chosen {2, 4}, in_selected is {1, npos}.
        std::size_t s = 0, k = 0;
        for (std::size_t r : chosen) {
            while (s < table.selected.size() && table.selected[s] < r) ++s;
            while (k < table.kept.size() && table.kept[k] < r) ++k;
            in_selected.push_back(s < table.selected.size() && table.selected[s] == r ? s : std::string::npos);
            in_kept.push_back(k < table.kept.size() && table.kept[k] == r ? k : std::string::npos);
        }
    }
    std::vector<char> is_chosen_row;  // by selected index
    // Indexed by selected position, as odd_cells expects.
    is_chosen_row.assign(table.selected.size(), 0);
    for (std::size_t s : in_selected)
        if (s != std::string::npos) is_chosen_row[s] = 1;

    // The variable count is checked before any cell, so too many variables is reported first.
    if (vars.size() > TORVEX_MAX_SEL)
        return error(std::to_string(vars.size()) + " variables are selected" + (all_vars ? " (all numeric columns, by default)" : "") +
                     ", and one analysis takes at most " + std::to_string(TORVEX_MAX_SEL) + ": choose up to " +
                     std::to_string(TORVEX_MAX_SEL) + " with --vars, e.g. --vars 1-" + std::to_string(TORVEX_MAX_SEL) +
                     " or by name");

    // --- cells that are not numbers: text is an error; a missing value is one unless omitted
    OddCells text_cells, missing_cells;
    odd_cells(table, vars, is_chosen_row, &text_cells, &missing_cells);
    std::size_t odd_total = 0;  // cells not numbers among the chosen rows and the variables
    std::vector<std::size_t> analysed_rows, omitted;  // positions from 0
    std::vector<std::size_t> obs_kept;
    bool unheld = false;
    // Each selected cell of a chosen row that is not a number adds to odd_total. A chosen row that
    // is not held among the selected rows counts every variable. With omit, an incomplete row goes
    // to omitted; otherwise it is analysed.
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        bool complete = true;
        const std::size_t s = in_selected[i];
        for (std::size_t v : vars)
            if (s == std::string::npos || !table.is_number_at(s, v)) {
                complete = false;
                ++odd_total;
            }
        if (!complete && omit) {
            omitted.push_back(chosen[i]);
            continue;
        }
        analysed_rows.push_back(chosen[i]);
        // An analysed row that is not held among the kept rows cannot be passed to torvex; this is
        // reported after the size check.
        if (in_kept[i] == std::string::npos) unheld = true;
        else obs_kept.push_back(in_kept[i]);
    }
    // Text cells are an error even with --missing omit. The total comes from the column summaries'
    // text counts for the selected variables.
    if (!text_cells.cells.empty()) {
        std::size_t texts = 0;
        for (std::size_t v : vars) texts += table.columns[v].text;
        return error(shown(file) + ": " + plural(texts, "selected cell is", "selected cells are") +
                     " not a number: " + list_cells(table, text_cells, texts) +
                     "; correct them, or leave the rows out with --obs or the variables with --vars");
    }
    // Without omit, any missing cell stops the run, listing the first ones and the total.
    if (!omit && odd_total > 0)
        return error(shown(file) + ": " + plural(odd_total, "selected cell is a missing value", "selected cells are missing values") +
                     ": " + list_cells(table, missing_cells, odd_total) +
                     "; leave out the rows that have one with --missing omit");
    // The limit applies to the rows left after omission, so omit can bring an oversized selection
    // within TORVEX_MAX_OBS.
    if (analysed_rows.size() > TORVEX_MAX_OBS)
        return error(std::to_string(analysed_rows.size()) + " observations are selected" +
                     (!pick_rows ? " (all rows, by default)" : "") + (omit ? " after omitting missing values" : "") +
                     ", and one analysis takes at most " + std::to_string(TORVEX_MAX_OBS) + ": choose up to " +
                     std::to_string(TORVEX_MAX_OBS) + " rows with --obs, e.g. --obs 1-" + std::to_string(TORVEX_MAX_OBS));
    if (unheld)
        return error("--obs: the rows chosen are spread among too many rows whose first cell spells an item of the "
                     "list; choose them by number");
    // As a host would, every analysed cell must convert to a float directly; any status other than
    // kOk ends the run with the cell's line and column.
    if (as_host)
        for (std::size_t i : obs_kept)
            for (std::size_t v : vars) {
                float x;
                if (parse_number(table.cell(i, v), &x, table.decimal) != NumberStatus::kOk)
                    return error(where(file, table.lines[i], table.field_of(v)) + ": the cell " +
                                 quoted(table.cell(i, v), 40) +
                                 " is beyond single precision (magnitude above 3.4e38 or below 1.4e-45); without "
                                 "--as-host it is scaled into range");
            }

    // --- the analysis
    Analysis a = analyse(table, vars, obs_kept, !as_host);
    a.file = file;
    a.omitted = omitted;
    a.left_out = left_out;
    // On refusal the JSON report is still written to stdout, so that a reader gets the status.
    // torvex's own record goes to stderr only with --verbose, and the hint about --vars is added
    // when fewer than 2 variables were analysed.
    if (a.status != TORVEX_OK) {
        if (format == "json") std::fputs(json_report(a, TORVEX_VERSION).c_str(), stdout);
        if (verbose && !a.record.empty()) std::fputs(a.record.c_str(), stderr);
        say("analysis refused: ", a.refusal + (a.n < 2 ? "; select more with --vars" : ""));
        return kRefused;
    }
    retention(a, retain);
    // --components overrides whatever retention set, capped at n: --components 8 on 5 variables
    // reports 5.
    if (app.count("--components")) a.components = std::min(a.n, static_cast<int>(components));
    if (parallel > 0) {
        std::vector<float> eigen;
        if (!random_eigenvalues(a.n, a.m, parallel, seed, threads, &eigen, &why)) return error(why);
        a.has_parallel = true;
        a.parallel.replicates = parallel;
        a.parallel.quantile = quantile;
        a.parallel.seed = seed;
        // The random eigenvalues are reduced to a mean and an upper quantile per component.
        summarise(eigen, a.n, parallel, quantile, &a.parallel.mean, &a.parallel.upper);
        a.parallel_count = 0;
        // Only the leading run counts, stopping at the first component not above its random
        // quantile. For example, eigenvalues 2.9, 1.1, 1.3 against quantiles 1.4, 1.2, 1.0 give 1.
        while (a.parallel_count < a.n &&
               static_cast<double>(a.eigenvalue[static_cast<std::size_t>(a.parallel_count)]) >
                   a.parallel.upper[static_cast<std::size_t>(a.parallel_count)])
            ++a.parallel_count;
    }
    // Scores are computed when asked for, or when the plot needs them for the biplot; with
    // scores_all the kept-aside rows are projected too.
    if (!scores.empty() || !plot.empty()) add_scores(a, table, obs_kept, scores_all);
    // The plot is written before the report, so a failed write ends with status 2 and no report.
    if (!plot.empty() && !write_file(plot, svg_plot(a), &why)) return error(why);
    if (scores.empty()) {  // the plot's scores are not part of the report
        a.has_scores = false;
    }
    const std::string report =
        format == "json" ? json_report(a, TORVEX_VERSION) : format == "csv" ? csv_report(a) : text_report(a);
    // fwrite writes the report's bytes as they are, with no format string involved.
    std::fwrite(report.data(), 1, report.size(), stdout);
    // Warnings follow the report; say flushes stdout first so that the order holds on a shared
    // terminal.
    for (const std::string& w : a.warnings) say("warning: ", w);
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Any std::exception escaping run ends with the same message format and exit status 2.
        return run(argc, argv);
    } catch (const std::exception& e) {  // out of memory on a huge table, in practice
        return error(std::string("cannot complete: ") + e.what());
    }
}
