// torvex-pca end to end: the built program run on files, standard input and command lines, its
// results and scores against R's figures, full precision against R and --as-host against torvex
// called directly, its three formats against each other (every JSON output validated against the
// schema), selections against the same data cut out beforehand, dialects and missing values against
// the clean table, the components to keep, parallel analysis, the plot's geometry, the refusals
// and the malformed-input table.
#include "csv.h"
#include "run_tool.h"
#include "torvex.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;
using tool_test::Result;

namespace {

// The paths to the built program and to the example tables are macros set by the build. kUsArrests
// and kMtcars are the two example tables that most tests read.
const std::string kTool = TORVEX_PCA;
const std::string kExamples = TORVEX_EXAMPLES;
const std::string kUsArrests = kExamples + "/usarrests.csv";
const std::string kMtcars = kExamples + "/mtcars.csv";

// Every JSON report a test sees is checked against the schema (Debian's python3-jsonschema).
void expect_valid_json(const std::string& document) {
    // The counter lives across calls, so each validated report gets its own file (report1.json,
    // report2.json, and so on). A report that fails validation stays on disk under its own name
    // instead of being overwritten by the next one.
    static int serial = 0;
    const std::string path = tool_test::scratch() + "/report" + std::to_string(++serial) + ".json";
    tool_test::write_file(path, document);
    // The validator is run as the Python interpreter with the script, the schema and the report
    // path. The report counts as valid only when the validator exits 0 and prints nothing on
    // standard output.
    const Result v = tool_test::run_program(TORVEX_PYTHON, {TORVEX_VALIDATE_JSON, TORVEX_SCHEMA, path});
    EXPECT_EQ(v.code, 0) << v.out << v.err;
    EXPECT_EQ(v.out, "");
}

// Every run of the tool in these tests goes through this wrapper. A JSON report is checked against
// the schema whether the format was given as two words or as --format=json. Empty output, as on a
// usage error, is not validated.
Result pca(const std::vector<std::string>& args, const std::string* input = nullptr) {
    Result r = tool_test::run_program(kTool, args, input);
    for (std::size_t i = 0; i < args.size(); ++i)
        if ((args[i] == "--format" && i + 1 < args.size() && args[i + 1] == "json") || args[i] == "--format=json")
            if (!r.out.empty()) expect_valid_json(r.out);
    return r;
}

// JSON null stands for a NaN result, so it maps back to NAN here. Narrowing to float means that
// bit comparisons and the seven-digit formatting see the single-precision value, not the wider
// double the JSON text could hold.
float as_float(const json& v) { return v.is_null() ? NAN : static_cast<float>(v.get<double>()); }

// The bit patterns are compared instead of the values, which makes equality exact. -0 and 0
// differ, and two NaNs with the same pattern are equal, which a float == would not allow.
std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

// This is the form a text-report cell must take exactly. Seven significant digits with %g drop
// trailing zeros, so 0.5 prints as "0.5" and 170.76 as "170.76", and NaN is spelled "NaN" whatever
// printf would give for it.
std::string seven(float x) {
    if (std::isnan(x)) return "NaN";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(x));
    return buf;
}

// The text report cut into its tables: section heading -> row name -> cells.
using Section = std::map<std::string, std::vector<std::string>>;
// A report such as a line "Loadings (...)", then a column-head line, then rows, then a blank line
// becomes tables["Loadings"]["Murder"] = {cells}. A later row with the same name under the same
// heading replaces the earlier one.
std::map<std::string, Section> text_tables(const std::string& report) {
    std::map<std::string, Section> tables;
    std::istringstream in(report);
    std::string line, heading;
    bool header_next = false;
    while (std::getline(in, line)) {
        if (line.empty()) {
            heading.clear();
            continue;
        }
        // A heading is recognised only when no heading is open, that is at the start or right
        // after a blank line, and only if the line is not indented. Indented lines read while no
        // heading is open are filed under the empty heading.
        if (heading.empty() && line[0] != ' ') {
            // The heading name is everything before " (". "Importance of components (...)" becomes
            // "Importance of components", and a line with no " (" is kept whole because find
            // returns npos.
            heading = line.substr(0, line.find(" ("));
            header_next = true;
            continue;
        }
        if (header_next) {  // the column heads
            header_next = false;
            continue;
        }
        // the row's name runs up to the first figure (labels may hold blanks)
        std::istringstream cells(line);
        std::string name, cell;
        std::vector<std::string> figures;
        while (cells >> cell) {
            // Words count toward the name only until the first figure, so "New Hampshire 1.2 3.4"
            // gives the name "New Hampshire". NaN is taken as a figure by name, so that a row
            // whose first value is NaN does not fold it into the label.
            if (figures.empty() && !torvex_tool::is_number(cell) && cell != "NaN")
                name += (name.empty() ? "" : " ") + cell;
            else
                figures.push_back(cell);
        }
        // An indented line read before any heading lands under the empty heading. The tests below
        // only look up named headings.
        tables[heading][name] = figures;
    }
    return tables;
}

// ---------------------------------------------------------------------------------------------
// USArrests against R. Figures from R's datasets package and R 4.x:
//   princomp(USArrests, cor = TRUE): sdev^2 (eigenvalues), summary() proportions and cumulative
//   prcomp(USArrests, scale. = TRUE)$rotation: eigenvectors, here with the sign rule of torvex
//     (coefficient of largest magnitude positive: PC2 and PC4 negated)
//   colMeans(USArrests): the means
// All are printed to 7 digits, so they agree to 1e-6; the loadings sqrt(eigenvalue) * coefficient
// carry the error of the coefficient times sdev <= 1.58, so they get 2e-6.
const char* const kArrestNames[4] = {"Murder", "Assault", "UrbanPop", "Rape"};
const double kREigenvalue[4] = {2.4802416, 0.9897652, 0.3565632, 0.1734301};
// Each standard deviation is the square root of its eigenvalue: sqrt(2.4802416) = 1.5748783.
const double kRSdev[4] = {1.5748783, 0.9948694, 0.5971291, 0.4164494};
// With cor = TRUE the eigenvalues sum to the number of variables, 4, so each proportion is the
// eigenvalue over 4: 2.4802416 / 4 = 0.6200604.
const double kRProportion[4] = {0.6200604, 0.2474413, 0.0891408, 0.04335752};
// Each cumulative figure is a running sum of the proportions: 0.6200604 + 0.2474413 = 0.8675017,
// and the last one is exactly 1.
const double kRCumulative[4] = {0.6200604, 0.8675017, 0.9566425, 1.0};
const double kRVector[4][4] = {  // [variable][component]
    {0.5358995, -0.4181809, -0.3412327, -0.6492278},
    {0.5831836, -0.1879856, -0.2681484, 0.7434075},
    {0.2781909, 0.8728062, -0.3780158, -0.1338777},
    {0.5434321, 0.1673186, 0.8177779, -0.0890243}};
const double kRMean[4] = {7.788, 170.76, 65.54, 21.232};

// The USArrests report in JSON is checked figure by figure against R. The means and variances are
// also checked against a recomputation from the file itself, and each eigenvector is checked for
// the sign rule and for unit length.
TEST(UsArrests, AgreesWithR) {
    const Result r = pca({"--format", "json", kUsArrests});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    ASSERT_EQ(j["status"], 0);
    ASSERT_EQ(j["n"], 4);
    ASSERT_EQ(j["m"], 50);

    // Variances with divisor m, two-pass in double straight from the file.
    torvex_tool::Table t;
    torvex_tool::InputError bad;
    ASSERT_TRUE(torvex_tool::read_table(tool_test::read_file(kUsArrests), &t, &bad));
    double variance[4];
    // The variances are recomputed in double with two passes, first the mean and then the squared
    // deviations from it, with divisor m = 50. This avoids the cancellation of a one-pass sum of
    // squares, so the reference is far more precise than the 1e-6 relative tolerance it is held
    // to.
    for (int p = 0; p < 4; ++p) {
        double s = 0, ss = 0;
        for (std::size_t o = 0; o < t.rows; ++o) s += std::stod(t.cell(o, p));
        const double mean = s / t.rows;
        for (std::size_t o = 0; o < t.rows; ++o) ss += (std::stod(t.cell(o, p)) - mean) * (std::stod(t.cell(o, p)) - mean);
        variance[p] = ss / t.rows;
    }

    double worst = 0.0;
    // near records the largest absolute difference over every compared figure, loadings included,
    // for the summary printed at the end. The tolerance applies to each figure on its own.
    auto near = [&worst](double got, double want, double tol, const std::string& what) {
        worst = std::max(worst, std::fabs(got - want));
        EXPECT_NEAR(got, want, tol) << what;
    };
    for (int p = 0; p < 4; ++p) {
        const json& v = j["variables"][p];
        EXPECT_EQ(v["name"], kArrestNames[p]);
        EXPECT_NEAR(v["mean"].get<double>(), kRMean[p], 1e-6 * kRMean[p]) << kArrestNames[p];
        EXPECT_NEAR(v["variance"].get<double>(), variance[p], 1e-6 * variance[p]) << kArrestNames[p];
    }
    for (int k = 0; k < 4; ++k) {
        const json& c = j["components"][k];
        const std::string pc = "PC" + std::to_string(k + 1);
        near(as_float(c["eigenvalue"]), kREigenvalue[k], 1e-6, pc + " eigenvalue");
        near(as_float(c["standard_deviation"]), kRSdev[k], 1e-6, pc + " standard deviation");
        near(as_float(c["proportion"]), kRProportion[k], 1e-6, pc + " proportion");
        near(as_float(c["cumulative_proportion"]), kRCumulative[k], 1e-6, pc + " cumulative");
        // For each component, the squared coefficients are summed for the unit-length check, and
        // the coefficient of largest magnitude, with its sign, is kept for the sign-rule check.
        double norm = 0.0, largest = 0.0;
        for (int p = 0; p < 4; ++p) {
            const float coef = as_float(j["eigenvectors"][p][k]);
            near(coef, kRVector[p][k], 1e-6, pc + " coefficient of " + kArrestNames[p]);
            near(as_float(j["loadings"][p][k]), std::sqrt(kREigenvalue[k]) * kRVector[p][k], 2e-6,
                 pc + " loading of " + kArrestNames[p]);
            // The sum is taken in double so that the check measures the float coefficients
            // themselves and not rounding in the sum.
            norm += static_cast<double>(coef) * coef;
            // The strict comparison keeps the first of two coefficients of equal magnitude.
            if (std::fabs(coef) > std::fabs(largest)) largest = coef;
        }
        EXPECT_GT(largest, 0.0) << pc << ": the coefficient of largest magnitude is positive";
        // The tolerance works out to 9.6e-7 around a length of 1.
        EXPECT_NEAR(norm, 1.0, 4 * 4 * 6e-8) << pc << ": unit length";
    }
    std::cout << "largest difference from R's figures: " << worst << "\n";
    // RecordProperty writes the figure into Google Test's XML report as well as the console, so
    // the margin can be followed from run to run.
    RecordProperty("largest_difference_from_R", std::to_string(worst));
}

// Every figure of the text report is the JSON value to 7 digits, and the CSV rows hold the JSON
// values bit for bit, scores included.
TEST(UsArrests, TextJsonAndCsvAgree) {
    // There are two selections: all of USArrests with scores, and a subset with variables given
    // out of table order and rows 3 to 40. Each is run three times with the same arguments except
    // the format.
    for (const std::vector<std::string>& sel : {std::vector<std::string>{"--scores"},
                                                {"--scores", "--vars", "Murder,Rape,UrbanPop", "--obs", "3-40"}}) {
        std::vector<std::string> args = sel;
        args.push_back(kUsArrests);
        const Result text = pca(args);
        // --format json goes in at the front, so args[1] is the format's value. The next step
        // switches it to csv in place, and the remaining arguments stay identical across the three
        // runs.
        args.insert(args.begin(), {"--format", "json"});
        const Result js = pca(args);
        args[1] = "csv";
        const Result csv = pca(args);
        ASSERT_EQ(text.code, 0);
        ASSERT_EQ(js.code, 0);
        ASSERT_EQ(csv.code, 0);
        const json j = json::parse(js.out);
        const int n = j["n"];
        std::vector<std::string> names;
        for (const json& v : j["variables"]) names.push_back(v["name"]);

        // kind -> variable (or row) -> component -> value, from the CSV rows
        std::map<std::string, std::map<std::string, std::map<int, std::string>>> rows;
        torvex_tool::Table t;
        torvex_tool::InputError bad;
        ASSERT_TRUE(torvex_tool::read_table(csv.out, &t, &bad)) << bad.message;
        // The CSV report is read back with the same table reader as input. Its first column is a
        // row-label column headed "kind", followed by variable, component, value and row.
        ASSERT_EQ(t.names, (std::vector<std::string>{"variable", "component", "value", "row"}));
        ASSERT_TRUE(t.has_labels);
        ASSERT_EQ(t.label_header, "kind");
        const std::size_t m = j["m"];
        // The expected row count is: 2n means and variances, 4n component figures, 2n² loadings
        // and eigenvector coefficients, n Kaiser flags, one suggested count and m·n scores. For n
        // = 4 and m = 50 that is 8 + 16 + 32 + 4 + 1 + 200 = 261. For n = 3 and rows 3 to 40 (m =
        // 38) it is 154.
        ASSERT_EQ(t.rows, static_cast<std::size_t>(2 * n + 4 * n + 2 * n * n + n + 1) + m * n);
        // The key joins variable and row because at most one of them is filled. Component-wide
        // figures land under "", and an empty component (means, variances, the suggested count) is
        // stored as component 0.
        for (std::size_t r = 0; r < t.rows; ++r)
            rows[t.labels[r]][t.cell(r, 0) + t.cell(r, 3)][t.cell(r, 1).empty() ? 0 : std::stoi(t.cell(r, 1))] =
                t.cell(r, 2);
        // Float results must match bit for bit after parsing the CSV text. The means, variances
        // and scores, which the JSON holds as doubles, are compared as doubles instead.
        auto same = [](const std::string& csv_value, const json& json_value, const std::string& what) {
            float x = 0;
            ASSERT_EQ(torvex_tool::parse_number(csv_value, &x), torvex_tool::NumberStatus::kOk) << what;
            EXPECT_EQ(bits(x), bits(as_float(json_value))) << what;
        };
        auto same_double = [](const std::string& csv_value, const json& json_value, const std::string& what) {
            double x = 0;
            ASSERT_EQ(torvex_tool::parse_number(csv_value, &x), torvex_tool::NumberStatus::kOk) << what;
            EXPECT_EQ(x, json_value.get<double>()) << what;
        };
        // the text shows at least 7 significant digits of the JSON value
        auto shown = [](const std::string& text_value, const json& json_value, const std::string& what) {
            const double want = json_value.get<double>();
            // The tolerance is half a unit in the seventh significant digit. A text figure rounded
            // to seven digits passes, and one with fewer digits does not.
            EXPECT_NEAR(std::stod(text_value), want, 5e-7 * std::fabs(want)) << what;
        };

        auto tables = text_tables(text.out);
        for (int p = 0; p < n; ++p) {
            const std::string& name = names[p];
            const json& v = j["variables"][p];
            // A variable's row in the Variables table holds exactly two cells, the mean and then
            // the variance.
            ASSERT_EQ(tables["Variables"][name].size(), 2u);
            shown(tables["Variables"][name][0], v["mean"], name + " mean");
            shown(tables["Variables"][name][1], v["variance"], name + " variance");
            same_double(rows["mean"][name][0], v["mean"], name + " mean");
            same_double(rows["variance"][name][0], v["variance"], name + " variance");
            for (int k = 0; k < n; ++k) {
                // Loadings and eigenvector coefficients are held to the exact seven-digit string,
                // which is stricter than the tolerance used for the means and scores.
                EXPECT_EQ(tables["Loadings"][name][k], seven(as_float(j["loadings"][p][k])));
                EXPECT_EQ(tables["Eigenvectors"][name][k], seven(as_float(j["eigenvectors"][p][k])));
                same(rows["loading"][name][k + 1], j["loadings"][p][k], name + " loading");
                same(rows["eigenvector"][name][k + 1], j["eigenvectors"][p][k], name + " eigenvector");
            }
        }
        const char* const kinds[4] = {"eigenvalue", "standard_deviation", "proportion", "cumulative_proportion"};
        for (int k = 0; k < n; ++k) {
            const json& c = j["components"][k];
            std::vector<std::string> want;
            for (const char* kind : kinds) {
                want.push_back(seven(as_float(c[kind])));
                // The CSV numbers components from 1; component 0 is kept for figures with no
                // component.
                same(rows[kind][""][k + 1], c[kind], std::string(kind) + " " + std::to_string(k + 1));
            }
            EXPECT_EQ(tables["Importance of components"]["PC" + std::to_string(k + 1)], want);
            // A Kaiser flag is written as 1 or 0 in the CSV and as a boolean in the JSON.
            EXPECT_EQ(rows["kaiser"][""][k + 1], c["kaiser"].get<bool>() ? "1" : "0");
        }
        EXPECT_EQ(rows["suggested_components"][""][0], std::to_string(j["retention"]["suggested"].get<int>()));
        // Without --scores all, only the analysed rows are scored: one score row per observation.
        ASSERT_EQ(j["scores"].size(), m);
        for (const json& r : j["scores"]) {
            const std::string label = r["label"];
            ASSERT_EQ(tables["Scores"][label].size(), static_cast<std::size_t>(n)) << label;
            for (int k = 0; k < n; ++k) {
                shown(tables["Scores"][label][k], r["scores"][k], label + " score");
                same_double(rows["score"][label][k + 1], r["scores"][k], label + " score");
            }
        }
        // Exactly n rows under the Loadings heading shows that no stray line was parsed into that
        // table.
        EXPECT_EQ(tables["Loadings"].size(), static_cast<std::size_t>(n));
    }
}

// ---------------------------------------------------------------------------------------------
// Selections: different spellings of one selection give the same report.
struct Spellings {
    // The name is passed to SCOPED_TRACE, so a failure says which group of spellings broke.
    const char* name;
    std::vector<std::vector<std::string>> args;  // all print the same
};

// The "4,1" and "10,9,...,1-5" spellings must print what the ordered forms print, so the order
// given does not change the report. Quotes and blanks around items are tolerated, and the empty
// list, meaning the defaults, must equal naming every variable and row.
const Spellings kSpellings[] = {
    {"names, numbers, ranges, quotes, blanks",
     {{"--vars", "Murder,Rape"}, {"--vars", "1,4"}, {"--vars", "4,1"}, {"--vars", " 1 , \"Rape\" "},
      {"--vars=Rape,Murder"}}},
    {"rows by label, number and range",
     {{"--obs", "1-10"}, {"--obs", "Alabama,Alaska,3-10"}, {"--obs=10,9,8,7,6,1-5"}, {"--obs", "1 - 10"}}},
    {"everything said explicitly", {{}, {"--vars", "1-4", "--obs", "1-50"}, {"--vars", "Murder,Assault,UrbanPop,Rape"}}},
};

// Each spelling's text report is compared byte for byte with the first spelling of its group,
// which must itself succeed.
TEST(Selection, SpellingsGiveTheSameReport) {
    for (const Spellings& row : kSpellings) {
        SCOPED_TRACE(row.name);
        std::string first;
        for (std::size_t i = 0; i < row.args.size(); ++i) {
            std::vector<std::string> args = row.args[i];
            args.push_back(kUsArrests);
            const Result r = pca(args);
            ASSERT_EQ(r.code, 0) << r.err;
            if (i == 0) {
                first = r.out;
            } else {
                EXPECT_EQ(r.out, first) << "spelling " << i;
            }
        }
    }
}

// A table whose value at variable v, row o (from 0) is given, with junk wherever junk(v, o).
std::string make_table(int nvar, int nobs, const std::function<bool(int, int)>& junk, bool labels = true) {
    // The header opens with a quoted empty field, so the first column is read as row labels r1,
    // r2, and so on. Without labels, no leading comma is written and the table holds only variable
    // columns.
    std::string s = labels ? "\"\"" : "";
    for (int v = 0; v < nvar; ++v) s += (labels || v ? "," : "") + std::string("v") + std::to_string(v + 1);
    s += "\n";
    std::uint32_t seed = 12345;
    for (int o = 0; o < nobs; ++o) {
        if (labels) s += "r" + std::to_string(o + 1);
        for (int v = 0; v < nvar; ++v) {
            // The linear congruential step runs for every cell, junk or not, and starts from the
            // same seed on every call. So a clean table and a junk table of the same shape hold
            // the same value in every cell that is not junk.
            seed = seed * 1664525u + 1013904223u;
            char cell[32];
            // The cell is a pseudo-random value below 100 with three decimals, plus the variable's
            // index. With seed >> 8 giving 1234567, the cell is 34.567 + v.
            std::snprintf(cell, sizeof cell, "%.3f", (seed >> 8) % 100000 / 1000.0 + v);
            s += (labels || v ? "," : "") + std::string(junk(v, o) ? "x!" : cell);
        }
        s += "\n";
    }
    return s;
}

// The same table cut down to the given variables and rows.
std::string cut(const std::string& table, const std::vector<int>& vars, const std::vector<int>& rows) {
    // The source is reparsed and the chosen variables and rows are written out in the order given,
    // with their original cell text. The cut table's numbers are therefore read from the same
    // strings as in the big table. A table that fails to read yields "".
    torvex_tool::Table t;
    torvex_tool::InputError bad;
    if (!torvex_tool::read_table(table, &t, &bad)) return "";
    std::string s = "\"\"";
    for (int v : vars) s += "," + t.names[v];
    s += "\n";
    for (int o : rows) {
        s += t.labels[o];
        for (int v : vars) s += "," + t.cell(o, v);
        s += "\n";
    }
    return s;
}

// Positions run from 1 and are returned from 0, so span(3, 5) gives {2, 3, 4}.
std::vector<int> span(int first, int last) {  // from 1, inclusive, as positions from 0
    std::vector<int> v;
    for (int i = first; i <= last; ++i) v.push_back(i - 1);
    return v;
}

// The fields that describe where the data came from and how it was laid out (file, selection,
// table, blocks) are dropped. What is left are the results, which must be identical for a
// selection and for the same data cut out.
json results_of(const json& j) {
    json r = j;
    for (const char* key : {"file", "selection", "table", "blocks"}) r.erase(key);
    return r;
}

// The row and variable positions are 0-based and feed the junk mask and the cut. vars_arg and
// obs_arg give the same selection 1-based as the tool's options, and packed_vars and packed_obs
// say how the run is expected to report its layout.
struct Packing {
    const char* name;
    int nvar, nobs;
    std::vector<int> vars, rows;  // selected, from 0
    std::string vars_arg, obs_arg;
    bool packed_vars, packed_obs;
};

// The table of cases: 20 variables by 100 rows goes in with flags alone. 25 variables are packed,
// 150 rows are packed, and both are packed at once at the largest width and length used here.
const Packing kPackings[] = {
    {"fits: flags only", 20, 100, {3, 6, 19}, span(1, 100), "4,7,20", "1-100", false, false},
    {"wide: variables packed", 25, 30, {1, 12, 24}, span(3, 20), "2,13,25", "3-20", true, false},
    {"long: rows packed", 5, 150, {0, 2, 3}, [] { auto a = span(1, 40), b = span(101, 150);
                                                 // The two row spans are joined into one list, rows 1
                                                 // to 40 and 101 to 150, which is 90 rows.
                                                 a.insert(a.end(), b.begin(), b.end()); return a; }(),
     "1,3,4", "1-40,101-150", false, true},
    {"both packed, at the limits", 25, 150, span(16, 25), span(51, 150), "16-25", "51-150", true, true},
};

// The selection of a large table with junk in every unselected cell gives bit for bit the results
// of the selected cells alone, whether the table goes in with flags or packed.
TEST(Selection, SelectedCellsAloneDecide) {
    // For each layout, a table whose unselected cells all read "x!" is analysed with a selection
    // and compared with the selected cells alone. A junk cell that leaked into the computation
    // would fail to parse or change the figures.
    for (const Packing& row : kPackings) {
        SCOPED_TRACE(row.name);
        std::vector<char> on_v(row.nvar, 0), on_o(row.nobs, 0);
        for (int v : row.vars) on_v[v] = 1;
        for (int o : row.rows) on_o[o] = 1;
        // The clean table is only the source for the cut. Both tables share every selected value
        // because make_table reseeds on each call.
        const std::string clean = make_table(row.nvar, row.nobs, [](int, int) { return false; });
        const std::string junk = make_table(row.nvar, row.nobs, [&](int v, int o) { return !on_v[v] || !on_o[o]; });
        const std::string small = cut(clean, row.vars, row.rows);
        const Result big = pca({"--format", "json", "--vars", row.vars_arg, "--obs", row.obs_arg, "-"}, &junk);
        const Result alone = pca({"--format", "json", "-"}, &small);
        ASSERT_EQ(big.code, 0) << big.err;
        ASSERT_EQ(alone.code, 0) << alone.err;
        const json jb = json::parse(big.out), ja = json::parse(alone.out);
        EXPECT_EQ(jb["blocks"]["packed_variables"], row.packed_vars);
        EXPECT_EQ(jb["blocks"]["packed_observations"], row.packed_obs);
        // When packed, NVAR and NOBS are the selected counts; otherwise they are the full width
        // and length of the table.
        EXPECT_EQ(jb["blocks"]["NVAR"], row.packed_vars ? row.vars.size() : static_cast<std::size_t>(row.nvar));
        EXPECT_EQ(jb["blocks"]["NOBS"], row.packed_obs ? row.rows.size() : static_cast<std::size_t>(row.nobs));
        EXPECT_EQ(ja["blocks"]["packed_variables"], false);
        // JSON equality compares numbers exactly, so the results of the selection and of the
        // cut-out table must be bit for bit the same.
        EXPECT_EQ(results_of(jb), results_of(ja));
        ASSERT_EQ(jb["selection"]["variables"].size(), row.vars.size());
        for (std::size_t i = 0; i < row.vars.size(); ++i)
            EXPECT_EQ(jb["selection"]["variables"][i]["number"], row.vars[i] + 1);
        ASSERT_EQ(jb["selection"]["observations"].size(), row.rows.size());
        for (std::size_t i = 0; i < row.rows.size(); ++i) {
            EXPECT_EQ(jb["selection"]["observations"][i]["number"], row.rows[i] + 1);
            EXPECT_EQ(jb["selection"]["observations"][i]["label"], "r" + std::to_string(row.rows[i] + 1));
        }
    }
}

// exit is the expected status, and each entry of words must occur in standard error.
struct Limit {
    const char* name;
    int nvar, nobs;
    std::vector<std::string> args;
    int exit;
    std::vector<const char*> words;
};

// The cases show the bounds of one analysis: 10 variables and 100 rows pass, while 11 variables or
// 101 rows taken by default are refused. Selecting 100 of 101 rows or 10 of 30 variables passes,
// but selecting 101 rows is refused, with a message that names the option to use.
const Limit kLimits[] = {
    {"10 variables, 100 rows", 10, 100, {}, 0, {}},
    {"11 variables by default", 11, 20, {}, 2, {"11 variables", "by default", "at most 10", "--vars"}},
    {"101 rows by default", 3, 101, {}, 2, {"101 observations", "all rows, by default", "at most 100", "--obs"}},
    {"100 of 101 rows", 3, 101, {"--obs", "2-101"}, 0, {}},
    {"101 of 150 rows chosen", 3, 150, {"--obs", "1-101"}, 2, {"101 observations are selected, and", "--obs"}},
    {"10 of 30 variables", 30, 10, {"--vars", "21-30"}, 0, {}},
};

TEST(Selection, LimitsOfOneAnalysis) {
    for (const Limit& row : kLimits) {
        SCOPED_TRACE(row.name);
        const std::string table = make_table(row.nvar, row.nobs, [](int, int) { return false; });
        std::vector<std::string> args = row.args;
        args.push_back("-");
        const Result r = pca(args, &table);
        EXPECT_EQ(r.code, row.exit) << r.err;
        // Each expected phrase must appear somewhere in standard error.
        for (const char* w : row.words) EXPECT_NE(r.err.find(w), std::string::npos) << w << " in: " << r.err;
        // A refused run, exit 2, prints nothing on standard output and exactly one line on
        // standard error.
        if (row.exit == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(tool_test::count_lines(r.err), 1u);
        }
    }
}

// ---------------------------------------------------------------------------------------------
TEST(Input, StandardInputReadsLikeAFile) {
    // The file and standard input must give the same JSON report except for the file field.
    // Standard input is named "-" in JSON and "standard input" in the text report.
    const std::string text = tool_test::read_file(kUsArrests);
    const Result file = pca({"--format", "json", kUsArrests});
    const Result in = pca({"--format", "json", "-"}, &text);
    ASSERT_EQ(in.code, 0) << in.err;
    json a = json::parse(file.out), b = json::parse(in.out);
    EXPECT_EQ(b["file"], "-");
    a.erase("file");
    b.erase("file");
    EXPECT_EQ(a, b);
    const Result report = pca({"-"}, &text);
    // The search includes the blanks that align the field, so the label's column position is part
    // of the check.
    EXPECT_NE(report.out.find("file          standard input\n"), std::string::npos) << report.out;
}

// Text after \ in the table file: \n \r \t \\ \" \xHH.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone trailing backslash has nothing after it to escape, so it is copied as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'n') out += '\n';
        else if (c == 'r') out += '\r';
        else if (c == 't') out += '\t';
        else if (c == 'x' && i + 2 < s.size()) {
            // \xHH takes exactly the next two characters as hexadecimal and skips past them;
            // std::stoi throws if they are not hex. A \x with fewer than two characters after it
            // falls through and gives a plain 'x'.
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

// One entry from the case file: the arguments as one string, optional file contents and standard
// input with flags for whether each was given, the expected status, and the phrases expected in
// standard error.
struct Case {
    std::string name, args;
    bool has_input = false, has_stdin = false;
    std::string input, stdin_text;
    // -1 marks a case with no exit field, which the test rejects before running it.
    int exit = -1;
    std::vector<std::string> expect;
};

// The case file is made of "key: value" lines, with blank and '#' lines skipped. "case" opens a
// new entry and the following fields fill it. A field before the first case, or an unknown key,
// throws, so a mistyped case file fails loudly.
std::vector<Case> read_cases(const std::string& path) {
    std::vector<Case> cases;
    std::istringstream in(tool_test::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t colon = line.find(':');
        const std::string key = line.substr(0, colon);
        std::string value = colon + 1 < line.size() ? line.substr(colon + 1) : "";
        // Only the one space after the colon is dropped, so input that starts with further blanks
        // keeps them.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        if (key == "case") {
            cases.emplace_back();
            cases.back().name = value;
            continue;
        }
        // The exception escapes the test body, and Google Test reports it as a failure.
        if (cases.empty()) throw std::runtime_error("field before the first case: " + line);
        Case& c = cases.back();
        // The comma operator sets the flag and the text together. The flag tells "input:" followed
        // by nothing (an empty file) apart from no input at all.
        if (key == "input") c.has_input = true, c.input = unescape(value);
        else if (key == "stdin") c.has_stdin = true, c.stdin_text = unescape(value);
        else if (key == "args") c.args = value;
        else if (key == "exit") c.exit = std::stoi(value);
        else if (key == "expect") {
            std::istringstream words(value);
            std::string w;
            // Expected phrases are separated by ';' and trimmed at both ends. Empty pieces, such
            // as the one after a trailing ';', are dropped.
            while (std::getline(words, w, ';')) {
                w.erase(0, w.find_first_not_of(' '));
                w.erase(w.find_last_not_of(' ') + 1);
                if (!w.empty()) c.expect.push_back(w);
            }
        } else throw std::runtime_error("unknown field: " + line);
    }
    return cases;
}

// Every case is run in its own scratch directory. The table asks for more than 40 cases, so an
// accidentally truncated case file fails instead of passing with few checks.
TEST(Input, MalformedInputTable) {
    const std::vector<Case> cases = read_cases(TORVEX_TOOL_CASES);
    ASSERT_GT(cases.size(), 40u);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only statuses 0, 1 and 2 are checked below, so a case with any other exit value, or
        // none, stops the test.
        ASSERT_TRUE(c.exit >= 0 && c.exit <= 2) << "no exit code";
        // A directory of its own per case keeps one case's bad.csv from being seen by the next.
        const std::string dir = tool_test::scratch() + "/case" + std::to_string(++number);
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        const std::string file = dir + "/bad.csv";
        // bad.csv is written only when the case gives input, so {file} can name a file that does
        // not exist.
        if (c.has_input) tool_test::write_file(file, c.input);
        std::vector<std::string> args;
        std::istringstream words(c.args);
        std::string w;
        // The arguments are split on whitespace, so no argument can hold a blank. {empty} stands
        // for an empty argument, and the first {file}, {dir} or {examples} in each word is
        // replaced by its path.
        while (words >> w) {
            if (w == "{empty}") w.clear();
            for (const auto& [from, to] : {std::pair<std::string, std::string>{"{file}", file},
                                           {"{dir}", dir},
                                           {"{examples}", kExamples}}) {
                const std::size_t at = w.find(from);
                if (at != std::string::npos) w.replace(at, from.size(), to);
            }
            args.push_back(w);
        }
        const Result r = pca(args, c.has_stdin ? &c.stdin_text : nullptr);
        EXPECT_EQ(r.code, c.exit) << r.err;
        for (const std::string& word : c.expect)
            EXPECT_NE(r.err.find(word), std::string::npos) << "\"" << word << "\" in: " << r.err;
        // What each status must look like: 2 means nothing on standard output and one error line
        // with the tool's prefix. 1 means nothing on standard output. 0 means a report beginning
        // with its title, and a silent standard error unless the case expects words there.
        if (c.exit == 2) {
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(tool_test::count_lines(r.err), 1u) << r.err;
            EXPECT_EQ(r.err.rfind("torvex-pca: error: ", 0), 0u) << r.err;
        } else if (c.exit == 1) {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(r.out.rfind("Principal component analysis", 0), 0u);
            if (c.expect.empty()) {
                EXPECT_EQ(r.err, "");
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The refused analysis in JSON: status 2, the reason, the one mean and variance torvex wrote.
TEST(Refusal, JsonCarriesStatusAndReason) {
    // One variable is too few to analyse. The tool exits 1 but still prints a JSON report with
    // status 2, the reason, and the single mean and variance.
    const Result r = pca({"--format", "json", "--vars", "Assault", kUsArrests});
    EXPECT_EQ(r.code, 1);
    const json j = json::parse(r.out);
    EXPECT_EQ(j["status"], 2);
    EXPECT_NE(j["refusal"].get<std::string>().find("at least 2 variables"), std::string::npos);
    ASSERT_EQ(j["variables"].size(), 1u);
    EXPECT_NEAR(as_float(j["variables"][0]["mean"]), 170.76, 1e-6 * 170.76);
    EXPECT_FALSE(j.contains("components"));
    // only the tool's own message; torvex's record of the rejection with --verbose, on standard error
    EXPECT_EQ(tool_test::count_lines(r.err), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("torvex-pca: analysis refused: only 1 variable (Assault)", 0), 0u) << r.err;
    // --verbose leaves the report unchanged and adds the library's own rejection text on standard
    // error.
    const Result verbose = pca({"--verbose", "--format", "json", "--vars", "Assault", kUsArrests});
    EXPECT_EQ(verbose.code, 1);
    EXPECT_EQ(verbose.out, r.out);
    EXPECT_NE(verbose.err.find("(SUBR. EIGRS) INVALID ARGUMENT."), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("torvex-pca: analysis refused"), std::string::npos);
}

// Results that hold NaN are printed, as NaN in text and CSV and null in JSON, with the warnings.
TEST(Warnings, NaNResultsAreReportedAndExplained) {
    // y is 2 in every row, so its variance is 0 and the correlation with it has no finite value.
    // That makes the eigenvalues NaN.
    const std::string table = ",x,y,z\nA,1,2,3\nB,2,2,5\nC,3,2,4\nD,5,2,1\n";
    const Result text = pca({"-"}, &table);
    const Result js = pca({"--format", "json", "-"}, &table);
    const Result csv = pca({"--format", "csv", "-"}, &table);
    ASSERT_EQ(text.code, 0);
    ASSERT_EQ(js.code, 0);
    ASSERT_EQ(csv.code, 0);
    const json j = json::parse(js.out);
    // The variance is an exact 0, not NaN: only the results that depend on dividing by it are NaN.
    EXPECT_EQ(j["variables"][1]["variance"], 0.0);
    EXPECT_TRUE(j["components"][0]["eigenvalue"].is_null());
    EXPECT_NE(text.out.find("NaN"), std::string::npos);
    // The CSV eigenvalue row for component 1 has an empty variable, the value NaN and an empty row
    // field.
    EXPECT_NE(csv.out.find("eigenvalue,,1,NaN,\n"), std::string::npos);
    ASSERT_EQ(j["warnings"].size(), 1u);
    const std::string warning = j["warnings"][0];
    EXPECT_NE(warning.find("variable \"y\" is constant"), std::string::npos);
    // The text run writes the same warning as the JSON on standard error, as one line with the
    // warning prefix.
    EXPECT_EQ(text.err, "torvex-pca: warning: " + warning + "\n");
}

// Fewer rows than variables: the correlation matrix is singular, its zero eigenvalues repeat, and
// their eigenvectors still come out orthonormal, with the warning that says why they are zero.
TEST(Warnings, SingularTableKeepsOrthonormalEigenvectors) {
    // Two rows of three variables give a correlation matrix of rank at most 1, so two eigenvalues
    // are zero and their eigenvectors are not unique. Only orthonormality can be required of them.
    const std::string table = "p,q,r\n1,5,2\n3,4,9\n";
    const Result r = pca({"--format", "json", "-"}, &table);
    ASSERT_EQ(r.code, 0);
    const json j = json::parse(r.out);
    EXPECT_EQ(j["status"], 0);
    const json& v = j["eigenvectors"];  // a row per variable
    ASSERT_EQ(v.size(), 3u);
    // l starts at k, so each pair of components is checked once, together with each component's
    // own length.
    for (int k = 0; k < 3; ++k)
        for (int l = k; l < 3; ++l) {
            double dot = 0;
            for (int p = 0; p < 3; ++p) dot += v[p][k].get<double>() * v[p][l].get<double>();
            // The 1e-3 tolerance is looser than in the other tests, since these coefficients come
            // from a repeated eigenvalue.
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-3) << "PC" << k + 1 << " and PC" << l + 1;
        }
    EXPECT_NE(r.err.find("singular"), std::string::npos);
    EXPECT_NE(r.err.find("one orthonormal basis of the space they share"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Full precision. tests/tool/data/precision.csv holds Unix timestamps, a column of 1e-46 values
// and one of 1e6 + 0.01 noise; precision_r.csv holds R's figures for it (precision_r.R made them
// with R 4.2.2: princomp(x, cor = TRUE), variances with divisor m, eigenvectors with the sign rule
// of torvex). Shifted and scaled before rounding, every figure agrees with R's to 1e-6 (relative
// for means and variances, whose scales differ by 10^100).
const std::string kData = TORVEX_TOOL_DATA;

// Each row of R's figure file has a kind as its label, then variable, component and value, with NA
// where one does not apply. The key is "variable:component", so a mean is "t:NA" and an eigenvalue
// is "NA:2".
std::map<std::string, std::map<std::string, double>> r_figures(const std::string& file) {
    torvex_tool::Table t;
    torvex_tool::InputError bad;
    std::map<std::string, std::map<std::string, double>> f;  // kind -> variable or component -> value
    // An unreadable file gives an empty map, and the size assertion in the test then fails.
    if (!torvex_tool::read_table(tool_test::read_file(file), &t, &bad)) return f;
    for (std::size_t r = 0; r < t.rows; ++r) {
        const std::string key = std::string(torvex_tool::trim(t.cell(r, 0))) + ":" +
                                std::string(torvex_tool::trim(t.cell(r, 1)));
        // Later lookups go through operator[], so a name absent from R's file reads as 0 instead
        // of failing outright.
        f[t.labels[r]][key] = std::stod(t.cell(r, 2));
    }
    return f;
}

TEST(Precision, FarFromZeroAndTinyAgreeWithR) {
    // The test asks for four eigenvalues in R's file before comparing, which guards against a file
    // that is empty or cut short.
    auto R = r_figures(kData + "/precision_r.csv");
    ASSERT_EQ(R["eigenvalue"].size(), 4u);
    const Result r = pca({"--format", "json", kData + "/precision.csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const json j = json::parse(r.out);
    ASSERT_EQ(j["n"], 4);
    // Without --as-host the report states full precision.
    EXPECT_TRUE(j["precision"]["full"].get<bool>());
    for (int p = 0; p < 4; ++p) {
        const json& v = j["variables"][p];
        const std::string name = v["name"];
        // The tolerances on means and variances are relative, since these figures differ by many
        // orders of magnitude between the columns.
        const double mean = R["mean"][name + ":NA"], variance = R["variance"][name + ":NA"];
        EXPECT_NEAR(v["mean"].get<double>(), mean, 1e-6 * std::fabs(mean)) << name;
        EXPECT_NEAR(v["variance"].get<double>(), variance, 1e-6 * variance) << name;
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(as_float(j["eigenvectors"][p][k]), R["eigenvector"][name + ":" + std::to_string(k + 1)], 1e-6)
                << name << " PC" << k + 1;
    }
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(as_float(j["components"][k]["eigenvalue"]), R["eigenvalue"]["NA:" + std::to_string(k + 1)], 1e-6);
}

// --as-host: the values rounded once from their text into DAT, as a host passes them, and the
// results are torvex's bits for them (the timestamps' variance is then 3072 instead of 825).
TEST(Precision, AsHostGivesTheLibrarysBits) {
    // The tool's --as-host run is compared with a direct call of torvex on the same values parsed
    // to float. The two must agree bit for bit in means, variances, eigenvalues and eigenvectors.
    const std::string file = kData + "/precision.csv";
    const Result r = pca({"--format", "json", "--as-host", "--vars", "t,x", file});
    ASSERT_EQ(r.code, 0) << r.err;
    // Rounding the timestamps to float loses precision, and the tool warns about column t.
    EXPECT_NE(r.err.find("\"t\" loses more than"), std::string::npos) << r.err;
    const json j = json::parse(r.out);
    EXPECT_FALSE(j["precision"]["full"].get<bool>());

    torvex_tool::Table t;
    torvex_tool::InputError bad;
    ASSERT_TRUE(torvex_tool::read_table(tool_test::read_file(file), &t, &bad));
    // The control array is built by hand for two variables and every row: counts first, then a
    // flag of 1 for each variable and row. The other entries stay zero.
    std::int32_t ICTL[TORVEX_ICTL_SIZE] = {0};
    float RES[TORVEX_RES_SIZE], DAT[TORVEX_DAT_SIZE];
    ICTL[TORVEX_ICTL_NVAR] = 2;
    ICTL[TORVEX_ICTL_NOBS] = static_cast<int>(t.rows);
    for (int v = 0; v < 2; ++v) ICTL[TORVEX_ICTL_VARFLAG + v] = 1;
    // DAT is column-major, with variable v of row o at o + rows·v. The cells read are the table's
    // first two columns, so the file must hold t and x there for both runs to see the same values.
    for (std::size_t o = 0; o < t.rows; ++o) {
        ICTL[TORVEX_ICTL_OBSFLAG + o] = 1;
        for (int v = 0; v < 2; ++v)
            ASSERT_EQ(torvex_tool::parse_number(t.cell(o, v), &DAT[o + t.rows * v]), torvex_tool::NumberStatus::kOk);
    }
    // torvex writes its results into RES and its status into ICTL. The status must be TORVEX_OK
    // before RES is compared.
    torvex(ICTL, RES, DAT);
    ASSERT_EQ(ICTL[TORVEX_ICTL_STATUS], TORVEX_OK);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(bits(as_float(j["variables"][p]["mean"])), bits(RES[TORVEX_RES_MEAN + p]));
        EXPECT_EQ(bits(as_float(j["variables"][p]["variance"])), bits(RES[TORVEX_RES_VAR + p]));
        EXPECT_EQ(bits(as_float(j["components"][p]["eigenvalue"])), bits(RES[TORVEX_RES_EIGVAL + p]));
        // The eigenvectors in RES run a variable at a time, so PC k of variable p is at 2·p + k,
        // matching the JSON's row per variable.
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(bits(as_float(j["eigenvectors"][p][k])), bits(RES[TORVEX_RES_VEC + 2 * p + k]));
    }
    // With the timestamps rounded to float, their variance comes out as exactly 3072.
    EXPECT_EQ(j["variables"][0]["variance"].get<double>(), 3072.0);
}

// ---------------------------------------------------------------------------------------------
// Scores against R's princomp(USArrests, cor = TRUE)$scores (signs by torvex's rule). The
// eigenvectors and moments are single precision (about 1e-7 relative), and a score sums four
// standardised values of up to 3.5 times a coefficient: 3e-6.
TEST(Scores, AgreeWithR) {
    // R's scores file holds the state names as labels and the four components as columns. The
    // report must list the same 50 rows in the same order, numbered from 1, none supplementary.
    torvex_tool::Table t;
    torvex_tool::InputError bad;
    ASSERT_TRUE(torvex_tool::read_table(tool_test::read_file(kData + "/usarrests_scores_r.csv"), &t, &bad));
    ASSERT_EQ(t.rows, 50u);
    const Result r = pca({"--format", "json", "--scores", kUsArrests});
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    ASSERT_EQ(j["scores"].size(), 50u);
    double worst = 0.0;
    for (std::size_t i = 0; i < 50; ++i) {
        const json& row = j["scores"][i];
        EXPECT_EQ(row["label"], t.labels[i]);
        // number is the row's position in the table, counted from 1.
        EXPECT_EQ(row["number"], i + 1);
        EXPECT_FALSE(row["supplementary"].get<bool>());
        for (int k = 0; k < 4; ++k) {
            const double want = std::stod(t.cell(i, k)), got = row["scores"][k].get<double>();
            worst = std::max(worst, std::fabs(got - want));
            // worst collects the largest absolute difference for the printed summary, while each
            // score is held to 3e-6 on its own.
            EXPECT_NEAR(got, want, 3e-6) << t.labels[i] << " PC" << k + 1;
        }
    }
    std::cout << "largest difference from R's scores: " << worst << "\n";
}

// --scores all: the analysed rows' scores have mean 0 and variance (divisor m) the eigenvalue; the
// other rows are projected with the same means, standard deviations and eigenvectors.
TEST(Scores, OtherRowsProjectedAsSupplementary) {
    // Only rows 1 to 25 are analysed, and --scores all asks for the other 25 as well, 50 scores in
    // all.
    const Result r = pca({"--format", "json", "--scores", "all", "--obs", "1-25", kUsArrests});
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    ASSERT_EQ(j["scores"].size(), 50u);
    torvex_tool::Table t;
    torvex_tool::InputError bad;
    ASSERT_TRUE(torvex_tool::read_table(tool_test::read_file(kUsArrests), &t, &bad));
    double sum[4] = {0}, squares[4] = {0};
    for (std::size_t i = 0; i < 50; ++i) {
        const json& row = j["scores"][i];
        const std::size_t number = row["number"];
        EXPECT_EQ(number, i + 1);  // analysed rows first, then the others, each in table order
        // The first 25 entries are the analysed rows, the rest are supplementary.
        EXPECT_EQ(row["supplementary"].get<bool>(), i >= 25);
        for (int k = 0; k < 4; ++k) {
            const double s = row["scores"][k].get<double>();
            if (i < 25) {
                sum[k] += s;
                squares[k] += s * s;
            }
            double want = 0.0;
            for (int p = 0; p < 4; ++p) {
                // The reference score is recomputed in double: each value minus the mean, divided
                // by the standard deviation with divisor m, times the float eigenvector
                // coefficient, summed over the four variables. The 1e-12 tolerance leaves room for
                // nothing but rounding.
                const double mean = j["variables"][p]["mean"], variance = j["variables"][p]["variance"];
                want += (std::stod(t.cell(number - 1, p)) - mean) / std::sqrt(variance) *
                        as_float(j["eigenvectors"][p][k]);
            }
            EXPECT_NEAR(s, want, 1e-12) << "row " << number << " PC" << k + 1;
        }
    }
    for (int k = 0; k < 4; ++k) {
        // Only the analysed rows enter these sums. Their scores must have mean 0, and their mean
        // square, with divisor 25, must be the eigenvalue.
        EXPECT_NEAR(sum[k] / 25, 0.0, 1e-6);
        const double eigenvalue = as_float(j["components"][k]["eigenvalue"]);
        // The tolerance is relative for eigenvalues above 1 and absolute at 1e-5 below that.
        EXPECT_NEAR(squares[k] / 25, eigenvalue, 1e-5 * std::max(1.0, eigenvalue)) << "PC" << k + 1;
    }
}

// ---------------------------------------------------------------------------------------------
// One small table written in every dialect the reader takes gives the same figures, bit for bit.
struct Dialect {
    // The name is shown by SCOPED_TRACE; args are extra options placed before the format and the
    // "-".
    const char* name;
    std::vector<std::string> args;
    std::string text;
};

// Every entry spells the same five rows of three variables: with separators comma, semicolon or
// tab; decimal points or commas; a sep= line, CRLF line ends, a byte order mark and blank lines;
// blanks around names; forced options; and no header row.
const Dialect kDialects[] = {
    {"comma, points", {}, ",a,b,c\nA,1.5,2,3.25\nB,2.5,4,1\nC,3,3.5,2.5\nD,4.75,5,7\nE,5,7,1\n"},
    {"semicolon, decimal commas", {}, ";a;b;c\nA;1,5;2;3,25\nB;2,5;4;1\nC;3;3,5;2,5\nD;4,75;5;7\nE;5;7;1\n"},
    {"sep= line, CRLF, byte order mark, blank lines",
     {},
     "\xEF\xBB\xBFsep=;\r\n;a;b;c\r\n\r\nA;1,5;2;3,25\r\nB;2,5;4;1\r\n  \r\nC;3;3,5;2,5\r\nD;4,75;5;7\r\nE;5;7;1\r\n\r\n"},
    {"tab, points, blanks around names", {}, "\t a \t b\tc \nA\t1.5\t2\t3.25\nB\t2.5\t4\t1\nC\t3\t3.5\t2.5\nD\t4.75\t5\t7\nE\t5\t7\t1\n"},
    {"tab, decimal commas", {}, "\ta\tb\tc\nA\t1,5\t2\t3,25\nB\t2,5\t4\t1\nC\t3\t3,5\t2,5\nD\t4,75\t5\t7\nE\t5\t7\t1\n"},
    {"forced separator and decimal mark",
     {"--sep", "semicolon", "--decimal", ","},
     "x;a;b;c\nA;1,5;2;3,25\nB;2,5;4;1\nC;3;3,5;2,5\nD;4,75;5;7\nE;5;7;1\n"},
    {"no header", {"--no-header"}, "A,1.5,2,3.25\nB,2.5,4,1\nC,3,3.5,2.5\nD,4.75,5,7\nE,5,7,1\n"},
};

// The figures alone: no names, no file.
json figures(const json& j) {
    // Names, labels, file and layout are left out, so dialects that differ only in names, as
    // --no-header does, can still be compared.
    json f = {{"components", j["components"]}, {"loadings", j["loadings"]}, {"eigenvectors", j["eigenvectors"]}};
    // Each variable contributes a [mean, variance] pair, in variable order.
    for (const json& v : j["variables"]) f["moments"].push_back({v["mean"], v["variance"]});
    return f;
}

// The first dialect's figures are the reference, and every other dialect must reproduce them
// exactly, with a silent standard error.
TEST(Input, DialectsReadAlike) {
    json first;
    for (const Dialect& row : kDialects) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = row.args;
        for (const char* a : {"--format", "json", "-"}) args.push_back(a);
        const Result r = pca(args, &row.text);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const json j = json::parse(r.out);
        EXPECT_EQ(j["n"], 3);
        EXPECT_EQ(j["m"], 5);
        EXPECT_TRUE(j["table"]["row_labels"].get<bool>());
        EXPECT_EQ(j["selection"]["observations"][4]["label"], "E");
        // With --no-header the variables get the names V1, V2 and V3, and the first column still
        // holds the row labels A to E.
        const std::vector<std::string> names = row.args.empty() || row.args[0] != "--no-header"
                                                   ? std::vector<std::string>{"a", "b", "c"}
                                                   : std::vector<std::string>{"V1", "V2", "V3"};
        for (int p = 0; p < 3; ++p) EXPECT_EQ(j["variables"][p]["name"], names[p]);
        if (first.is_null()) first = figures(j);
        else EXPECT_EQ(figures(j), first);
    }
}

// ---------------------------------------------------------------------------------------------
// --missing omit: the figures of the table without the rows that have a missing selected cell;
// a missing cell in a column not selected leaves its row in.
TEST(Missing, OmitGivesTheTableWithoutThoseRows) {
    // The missing-value spellings are NA, an empty cell, ".", N/A, NaN and "-", each in a selected
    // column. The empty cell in row D sits in the unselected note column, so it does not remove D.
    const std::string table =
        ",a,b,c,note\nA,1,2,3,x\nB,NA,4,1,y\nC,3,,2.5,z\nD,4,5,7,\nE,5,7,.,w\nF,6,N/A,2,v\nG,2,6,NaN,u\nH,7,-,1,t\n"
        "I,8,3,5,s\nJ,9,9,4,r\n";
    const std::string clean = ",a,b,c\nA,1,2,3\nD,4,5,7\nI,8,3,5\nJ,9,9,4\n";
    const Result omit = pca({"--format", "json", "--missing", "omit", "--vars", "1-3", "-"}, &table);
    const Result alone = pca({"--format", "json", "-"}, &clean);
    ASSERT_EQ(omit.code, 0) << omit.err;
    ASSERT_EQ(alone.code, 0) << alone.err;
    const json jo = json::parse(omit.out), ja = json::parse(alone.out);
    // The omitted rows are 2, 3, 5, 6, 7 and 8, that is B, C, E, F, G and H, counted from 1 over
    // the data rows.
    EXPECT_EQ(jo["selection"]["omitted"], json({2, 3, 5, 6, 7, 8}));
    EXPECT_EQ(jo["m"], 4);
    EXPECT_EQ(figures(jo), figures(ja));
    const Result text = pca({"--missing", "omit", "--vars", "1-3", "-"}, &table);
    // In the text report, runs of consecutive rows are folded into ranges: 5, 6, 7 and 8 become
    // 5-8.
    EXPECT_NE(text.out.find("  omitted       6 rows with a missing value: 2,3,5-8\n"), std::string::npos) << text.out;
    // --na replaces the tokens (an empty cell stays missing): "-" is then a bad cell
    const Result custom = pca({"--missing", "omit", "--na", "NA,.,N/A,NaN", "--vars", "1-3", "-"}, &table);
    // The custom list leaves out "-", so row H's "-" in b becomes a bad cell and the run fails
    // with status 2.
    EXPECT_EQ(custom.code, 2);
    EXPECT_NE(custom.err.find("line 9, column 3 (variable \"b\", row 8 (\"H\")): \"-\""), std::string::npos) << custom.err;
}

// Without --vars: every numeric column, and the others named with the reason they are left out.
TEST(Selection, DefaultTakesTheNumericColumns) {
    // The header's trailing comma adds a seventh column with no name and no values. The tool calls
    // it V7 and leaves it out as empty, along with the empty column that has a name.
    std::string table = "id,name,x,empty,y,z,\n";
    // id runs 1 to 12, name holds text, and x, y and z are the numeric columns: i² mod 7, i mod 5
    // and 3i mod 11.
    for (int i = 1; i <= 12; ++i)
        table += std::to_string(i) + ",n" + std::to_string(i) + "," + std::to_string(i * i % 7) + ",," +
                 std::to_string(i % 5) + "," + std::to_string(i * 3 % 11) + ",\n";
    const Result r = pca({"--format", "json", "-"}, &table);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    EXPECT_FALSE(j["table"]["row_labels"].get<bool>());  // id holds numbers; name is a variable column
    std::vector<std::string> names;
    for (const json& v : j["selection"]["variables"]) names.push_back(v["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "z"}));
    // Each left-out column is given with its reason. For id the reason shows its first values,
    // since it counts 1, 2 and so on up by one.
    EXPECT_EQ(j["selection"]["left_out"],
              json({"\"id\" (1, 2, ..., 12: a probable row number)", "\"name\" (text)", "\"empty\" (empty)",
                    "\"V7\" (empty)"}));
    const Result text = pca({"-"}, &table);
    EXPECT_NE(text.out.find("  left out      \"id\" (1, 2, ..., 12: a probable row number), \"name\" (text)"),
              std::string::npos)
        << text.out;
    // asked for by name, the row number is analysed
    const Result asked = pca({"--format", "json", "--vars", "id,x", "-"}, &table);
    EXPECT_EQ(asked.code, 0) << asked.err;
}

// ---------------------------------------------------------------------------------------------
// Components to keep: USArrests has one eigenvalue above 1, and reaches 0.9 of the variance with
// three components (0.8675, then 0.9566). --components limits every table to the first K.
TEST(Retention, KaiserCumulativeAndComponents) {
    // --retain 0.9 and --components 2 together: the retention figures still cover all four
    // components, while the tables stop at two.
    const Result r = pca({"--format", "json", "--retain", "0.9", "--components", "2", kUsArrests});
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    // The eigenvalues are 2.48, 0.99, 0.36 and 0.17. Only one is above 1, so the Kaiser count is
    // 1.
    EXPECT_EQ(j["retention"]["kaiser"], 1);
    // The cumulative proportions are 0.6201, 0.8675, 0.9566: 0.9 is first reached at the third
    // component.
    EXPECT_EQ(j["retention"]["retain"]["components"], 3);
    EXPECT_EQ(j["retention"]["suggested"], 1);
    // parallel is null when --parallel was not given.
    EXPECT_TRUE(j["retention"]["parallel"].is_null());
    ASSERT_EQ(j["components"].size(), 2u);
    EXPECT_TRUE(j["components"][0]["kaiser"].get<bool>());
    EXPECT_FALSE(j["components"][1]["kaiser"].get<bool>());
    // PC2 lies within the 0.9 retention (cumulative 0.8675) though its eigenvalue, 0.99, is just
    // below 1.
    EXPECT_TRUE(j["components"][1]["within_retain"].get<bool>());
    ASSERT_EQ(j["loadings"].size(), 4u);
    for (const json& row : j["loadings"]) EXPECT_EQ(row.size(), 2u);
    const Result text = pca({"--retain", "0.9", "--components", "2", kUsArrests});
    // No PC3 appears anywhere in the text, showing that --components 2 cut every table.
    EXPECT_EQ(text.out.find("PC3"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Suggested: 1 component (eigenvalues above 1)"), std::string::npos) << text.out;
}

// Parallel analysis: a seed gives the same report whatever the number of threads; the report
// states N, the quantile and --seed.
TEST(Parallel, SameForASeedWhateverTheThreads) {
    // The same seed and replicate count must give a byte-identical JSON report with 1, 2 and 7
    // threads.
    std::string first;
    // Seven threads do not divide 300 tables evenly, so an uneven share of work is covered too.
    for (const char* threads : {"1", "2", "7"}) {
        const Result r = pca({"--format", "json", "--parallel", "300", "--seed", "11", "--quantile", "0.9",
                              "--threads", threads, kUsArrests});
        ASSERT_EQ(r.code, 0) << r.err;
        if (first.empty()) first = r.out;
        else EXPECT_EQ(r.out, first) << threads << " threads";
    }
    const json j = json::parse(first);
    const json& p = j["retention"]["parallel"];
    EXPECT_EQ(p["replicates"], 300);
    EXPECT_EQ(p["quantile"], 0.9);
    EXPECT_EQ(p["seed"], 11);
    // A different seed must change at least the first random mean; otherwise the seed would have
    // no effect.
    const Result other = pca({"--format", "json", "--parallel", "300", "--seed", "12", "--quantile", "0.9", kUsArrests});
    EXPECT_NE(json::parse(other.out)["components"][0]["random_mean"], j["components"][0]["random_mean"]);
    const Result text = pca({"--parallel", "300", "--seed", "11", "--quantile", "0.9", kUsArrests});
    EXPECT_NE(text.out.find("300 tables of 50 x 4 independent normal values, quantile 0.9, seed 11"), std::string::npos)
        << text.out;
    // --parallel alone takes 1000 tables, and never the file name after it for its value
    const Result plain = pca({"--format", "json", "--parallel", kUsArrests});
    ASSERT_EQ(plain.code, 0) << plain.err;
    EXPECT_EQ(json::parse(plain.out)["retention"]["parallel"]["replicates"], 1000);
}

// Eight variables from two strong factors plus noise: parallel analysis keeps two, and the random
// eigenvalues fall from above 1 to below it.
TEST(Parallel, KeepsTwoStrongFactors) {
    // The table is built from a fixed seed, so the data, and with --seed 3 the whole report, are
    // the same on every run.
    std::uint64_t state = 99;
    auto normal = [&state]() {  // Box-Muller on a 64-bit LCG: good enough to build a table
        // Each call advances a 64-bit linear congruential state.
        auto uniform = [&state]() {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits plus a half, divided by 2^53, give a uniform value strictly between
            // 0 and 1. log(u) therefore never sees 0.
            return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
        };
        const double u = uniform(), v = uniform();
        // One normal value comes from the Box-Muller cosine branch, and both uniforms are drawn
        // fresh each call.
        return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
    };
    std::string table = "a1,a2,a3,a4,b1,b2,b3,b4\n";
    for (int o = 0; o < 100; ++o) {
        // f drives variables a1 to a4 and g drives b1 to b4, each shared by its four variables in
        // the row.
        const double f = normal(), g = normal();
        for (int v = 0; v < 8; ++v) {
            char cell[32];
            // Each variable is its factor plus noise of standard deviation 0.5. Within a group the
            // variance is 1.25 and the covariance 1, so the correlation is 0.8, while between the
            // groups it is near 0.
            std::snprintf(cell, sizeof cell, "%.6f", (v < 4 ? f : g) + 0.5 * normal());
            table += (v ? "," : "") + std::string(cell);
        }
        table += "\n";
    }
    // The table has no label column: its first column is numeric.
    const Result r = pca({"--format", "json", "--parallel", "500", "--seed", "3", "-"}, &table);
    ASSERT_EQ(r.code, 0) << r.err;
    const json j = json::parse(r.out);
    // Both parallel analysis and the overall suggestion must give 2, the number of factors.
    EXPECT_EQ(j["retention"]["parallel"]["components"], 2);
    EXPECT_EQ(j["retention"]["suggested"], 2);
    EXPECT_TRUE(j["components"][1]["above_random"].get<bool>());
    EXPECT_FALSE(j["components"][2]["above_random"].get<bool>());
    // The random eigenvalues of independent data fall from above 1 at the first component to below
    // 1 at the last.
    EXPECT_GT(j["components"][0]["random_mean"].get<double>(), 1.0);
    EXPECT_LT(j["components"][7]["random_mean"].get<double>(), 1.0);
    // The chosen quantile of the random eigenvalues never lies below their mean for any component.
    for (int k = 0; k < 8; ++k)
        EXPECT_GE(j["components"][k]["random_quantile"].get<double>(), j["components"][k]["random_mean"].get<double>());
}

// ---------------------------------------------------------------------------------------------
// CSV output: names and labels that a spreadsheet would run as a formula get a leading apostrophe.
TEST(CsvOutput, NeutralisesFormulas) {
    // Variable names begin with =, +, - and @. Row labels begin with =, a tab, -, + and @. F and
    // plain are ordinary text for comparison.
    const std::string table = ",=SUM(A1),+x,-y,@z,plain\n=cmd|' /C calc'!A0,1,2,3,4,5\n\"\tB\",2,1,5,3,4\n-C,4,3,2,5,1\n"
                              "+D,3,5,4,1,2\n@E,5,4,1,2,3\nF,1,3,5,2,4\n";
    // --scores puts the row labels into the CSV, so both names and labels are written.
    const Result r = pca({"--format", "csv", "--scores", "-"}, &table);
    ASSERT_EQ(r.code, 0) << r.err;
    torvex_tool::Table t;
    torvex_tool::InputError bad;
    ASSERT_TRUE(torvex_tool::read_table(r.out, &t, &bad)) << bad.message;
    std::size_t names = 0, labels = 0;
    // Only the variable column and the row column can carry names or labels, and empty cells are
    // skipped.
    for (std::size_t i = 0; i < t.rows; ++i)
        for (std::size_t c : {std::size_t(0), std::size_t(3)}) {
            const std::string& field = t.cell(i, c);
            if (field.empty()) continue;
            // After neutralising, no field may start with a character that a spreadsheet would
            // take as the start of a formula.
            EXPECT_EQ(std::string("=+-@\t\r").find(field[0]), std::string::npos) << field;
            // At least one name and one label must have been prefixed, so the check above cannot
            // pass just because nothing dangerous was written.
            names += c == 0 && field[0] == '\'';
            labels += c == 3 && field[0] == '\'';
        }
    EXPECT_GT(names, 0u);
    EXPECT_GT(labels, 0u);
    // The apostrophe is put in front of the text as read, which is left otherwise unchanged.
    EXPECT_NE(r.out.find("loading,'=SUM(A1),1,"), std::string::npos);
    EXPECT_NE(r.out.find(",'=cmd|' /C calc'!A0\n"), std::string::npos);
    EXPECT_NE(r.out.find(",plain,1,"), std::string::npos);  // the others as they are
}

// The schema describes what the report holds and nothing else: a field it does not know, or a
// completed analysis without its components, fails the validation the tests rely on.
TEST(Schema, RejectsWhatItDoesNotDescribe) {
    // Three copies of a valid report are each broken in one way: an unknown field, the components
    // removed, and a loading given as a string.
    const Result r = pca({"--format", "json", kUsArrests});
    ASSERT_EQ(r.code, 0);
    json extra = json::parse(r.out), missing = json::parse(r.out), wrong = json::parse(r.out);
    extra["unexpected"] = 1;
    missing.erase("components");
    wrong["loadings"][0][0] = "0.8";
    for (const json& doc : {extra, missing, wrong}) {
        // The same file is overwritten for each document, since the validator is run on it before
        // the next write.
        const std::string path = tool_test::scratch() + "/invalid.json";
        tool_test::write_file(path, doc.dump());
        const Result v = tool_test::run_program(TORVEX_PYTHON, {TORVEX_VALIDATE_JSON, TORVEX_SCHEMA, path});
        // The validator rejects with status 1 and a message on standard output, unlike a valid
        // report, which gives 0 and silence.
        EXPECT_EQ(v.code, 1) << v.out << v.err;
        EXPECT_NE(v.out, "");
    }
}

// ---------------------------------------------------------------------------------------------
std::string xmllint(const std::vector<std::string>& args) {
    // On success the tool's output is returned, and an empty string from --noout therefore means
    // well-formed. On failure the text says so and carries the error, so comparisons show why.
    const Result r = tool_test::run_program(XMLLINT, args);
    return r.code == 0 ? r.out : "xmllint failed: " + r.err;
}

// The XPath count comes back as text with a trailing newline, which is stripped so it compares
// with "5" and the like.
std::string count(const std::string& svg, const std::string& xpath) {
    std::string n = xmllint({"--xpath", "count(" + xpath + ")", svg});
    // Paths below use local-name(), so the counts hold whatever namespace the SVG root declares.
    if (!n.empty() && n.back() == '\n') n.pop_back();
    return n;
}

TEST(Plot, ScreeLoadingsAndBiplotInWellFormedSvg) {
    const std::string svg = tool_test::scratch() + "/mtcars.svg";
    // Five mtcars variables give five bars in the scree plot, five arrows in the loadings plot and
    // in the biplot, and 32 biplot points, one per car.
    const Result r = pca({"--vars", "mpg,cyl,disp,hp,wt", "--plot", svg, kMtcars});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(xmllint({"--noout", svg}), "");
    const std::string any = "//*[local-name()='";
    EXPECT_EQ(count(svg, "/*[local-name()='svg']"), "1");
    EXPECT_EQ(count(svg, any + "rect'][@class='bar']"), "5");
    EXPECT_EQ(count(svg, any + "polyline'][@class='cumulative']"), "1");
    EXPECT_EQ(count(svg, any + "g'][@class='arrow']"), "5");
    EXPECT_EQ(count(svg, any + "line'][@class='biarrow']"), "5");
    EXPECT_EQ(count(svg, any + "circle'][@class='point']"), "32");
    // Without --parallel there is no line of random eigenvalues.
    EXPECT_EQ(count(svg, any + "polyline'][@class='random']"), "0");
    // Each variable's name appears twice as a label: once beside its loading arrow, once in the
    // biplot.
    for (const char* name : {"mpg", "cyl", "disp", "hp", "wt"})  // in the loadings and in the biplot
        EXPECT_EQ(count(svg, any + "text'][@class='label'][text()='" + name + "']"), "2") << name;
    const std::string text = tool_test::read_file(svg);
    // No href means the plot refers to nothing outside itself.
    EXPECT_EQ(text.find("href"), std::string::npos) << "self-contained: no links";
    EXPECT_NE(r.out.find("Loadings"), std::string::npos) << "the report still goes to standard output";
}

// Names with markup characters, control characters and bytes that are not UTF-8 still give
// well-formed XML.
TEST(Plot, HostileNamesStayWellFormed) {
    // The names hold an ampersand, angle brackets, a doubled quote and an apostrophe, a control
    // byte and bytes that are not UTF-8, and a multibyte character. The data rows are ordinary.
    const std::string table = std::string("\"\",\"a&b\",\"<c>\",\"d\"\"'\",\"e\x01\xff\xc3\",\"\xe2\x82\xac\"\n") +
                              "r1,1,2,3,4,5\nr2,2,1,5,3,4\nr3,4,3,2,5,1\nr4,3,5,4,1,2\nr5,5,4,1,2,3\nr6,1,3,5,2,4\n";
    const std::string svg = tool_test::scratch() + "/hostile.svg";
    const Result r = pca({"--plot", svg, "-"}, &table);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(xmllint({"--noout", svg}), "");
    // xmllint compares against the decoded text, so the escaped name must read back as the
    // original characters, twice.
    EXPECT_EQ(count(svg, "//*[local-name()='text'][text()='a&b']"), "2");
    EXPECT_EQ(count(svg, "//*[local-name()='text'][text()='<c>']"), "2");
    EXPECT_EQ(count(svg, "//*[local-name()='text'][text()='\xe2\x82\xac']"), "2");
    // The same hostile names must also leave the JSON parseable.
    const Result js = pca({"--format", "json", "-"}, &table);
    ASSERT_EQ(js.code, 0) << js.err;
    EXPECT_NO_THROW(json::parse(js.out));
}

// ---------------------------------------------------------------------------------------------
// The plot's geometry, read back from the SVG: every text's box follows from its x, y,
// text-anchor and font-size and the number of its characters, in the width model the plot uses
// (a monospace font: each character 0.6 of the font size wide, 0.8 of it above the baseline and
// 0.25 below). Every box lies inside the canvas, no two boxes overlap, and no label crosses an axis.
struct SvgText {
    // The text's box in canvas units: left, top, right and bottom, followed by its class and
    // decoded content.
    double x0, y0, x1, y1;
    std::string cls, text;
};

// The entity &amp; is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Each search resumes
// after the replacement, so replaced text is not scanned again.
std::string unescape_xml(std::string s) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                   {"&apos;", "'"}, {"&amp;", "&"}})
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    return s;
}

// Every name="value" pair in one tag is found. The name runs back to the nearest blank before the
// equals sign, so attributes must use double quotes with no blanks around the "=".
std::map<std::string, std::string> attributes(const std::string& tag) {
    std::map<std::string, std::string> a;
    for (std::size_t at = 0;;) {
        const std::size_t eq = tag.find("=\"", at);
        if (eq == std::string::npos) return a;
        const std::size_t name = tag.rfind(' ', eq) + 1, end = tag.find('"', eq + 2);
        a[tag.substr(name, eq - name)] = tag.substr(eq + 2, end - eq - 2);
        at = end + 1;
    }
}

std::vector<SvgText> svg_texts(const std::string& svg, double* width, double* height) {
    // The canvas size comes from the width and height of the root <svg> tag. std::stod reads the
    // leading number.
    const auto root = attributes(svg.substr(svg.find("<svg "), svg.find('>', svg.find("<svg ")) - svg.find("<svg ")));
    *width = std::stod(root.at("width"));
    *height = std::stod(root.at("height"));
    std::vector<SvgText> texts;
    for (std::size_t at = svg.find("<text "); at != std::string::npos; at = svg.find("<text ", at + 1)) {
        const std::size_t close = svg.find('>', at);
        auto a = attributes(svg.substr(at, close - at));
        // The content stops at </text> or at a <title> child, whichever comes first, so a tooltip
        // inside a label does not count toward its width.
        const std::size_t end = std::min(svg.find("</text>", close), svg.find("<title>", close));
        const std::string content = unescape_xml(svg.substr(close + 1, end - close - 1));
        std::size_t chars = 0;
        // UTF-8 continuation bytes (10xxxxxx) are skipped, so each character counts once whatever
        // its length in bytes.
        for (unsigned char c : content) chars += (c & 0xC0) != 0x80;
        const double size = std::stod(a.at("font-size")), w = 0.6 * size * static_cast<double>(chars);
        const double x = std::stod(a.at("x")), y = std::stod(a.at("y"));
        const std::string anchor = a.at("text-anchor");
        // For example, x = 100, font size 10 and 5 characters give a width of 30. A middle anchor
        // then spans 85 to 115, an end anchor 70 to 100, and a start anchor 100 to 130.
        const double left = anchor == "middle" ? x - w / 2 : anchor == "end" ? x - w : x;
        // At baseline y = 50 and size 10, the box runs from 42 to 52.5.
        texts.push_back({left, y - 0.8 * size, left + w, y + 0.25 * size, a["class"], content});
    }
    return texts;
}

struct PlotCase {
    const char* name;
    std::vector<std::string> args;
    std::string table;
    std::vector<std::string> labels;  // each must appear as a label, twice (loadings and biplot)
};

// The first two columns differ only by 0.001·sin, so their arrows nearly coincide and their labels
// must still be pushed apart. The third name is long enough that the plot shortens it, and the row
// labels contain blanks.
std::string collinear_table() {
    std::string s = ",a_name_of_twenty_five_chr,a_name_of_twenty_five_chs,a name that goes on and on and on for sixty characters or so,x\n";
    for (int o = 0; o < 30; ++o) {
        // t climbs steadily while u oscillates between -1 and 1.
        const double t = o * 0.37, u = std::sin(o * 1.3);
        char row[200];
        std::snprintf(row, sizeof row, "row number %d,%.4f,%.4f,%.4f,%.4f\n", o + 1, t, t + 0.001 * u, t * 0.5 + u, u * u);
        s += row;
    }
    return s;
}

// The first and third cases read the example files, and the second reads its table from standard
// input. The long name is expected with its shortened ending, as the exact bytes shown.
const PlotCase kPlots[] = {
    {"USArrests with parallel analysis and fifty row labels", {"--parallel", "200", "--scores", "all", "--obs", "1-40"}, "",
     {"Murder", "Assault", "UrbanPop", "Rape"}},
    {"long names and nearly collinear variables", {}, collinear_table(),
     {"a_name_of_twenty_five_chr", "a_name_of_twenty_five_chs", "a name that goes on and on and \xE2\x80\xA6", "x"}},
    {"ten variables", {"--vars", "1-10"}, "", {"mpg", "qsec", "gear"}},
};

// Each plot's text boxes are checked to lie inside the canvas, to overlap no other box and to stay
// clear of every axis line. Each expected variable label appears exactly twice.
TEST(Plot, LabelsInsideTheCanvasAndApart) {
    for (const PlotCase& row : kPlots) {
        SCOPED_TRACE(row.name);
        const std::string svg = tool_test::scratch() + "/geometry.svg";
        std::vector<std::string> args = row.args;
        args.push_back("--plot");
        args.push_back(svg);
        // An empty table selects a file by the first expected label: "mpg" means mtcars, anything
        // else USArrests.
        args.push_back(row.table.empty() ? (row.labels[0] == "mpg" ? kMtcars : kUsArrests) : "-");
        const Result r = pca(args, row.table.empty() ? nullptr : &row.table);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string doc = tool_test::read_file(svg);
        EXPECT_EQ(xmllint({"--noout", svg}), "");
        double width = 0, height = 0;
        const std::vector<SvgText> texts = svg_texts(doc, &width, &height);
        // More than 20 texts make sure the checks below run over a full plot and not a nearly
        // empty one.
        ASSERT_GT(texts.size(), 20u);
        // Every box must lie within [0, width] × [0, height], with touching the edge allowed.
        for (const SvgText& t : texts) {
            EXPECT_GE(t.x0, 0.0) << t.text;
            EXPECT_GE(t.y0, 0.0) << t.text;
            EXPECT_LE(t.x1, width) << t.text;
            EXPECT_LE(t.y1, height) << t.text;
        }
        // Every pair of texts is compared once, whatever their class.
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const SvgText &a = texts[i], &b = texts[j];
                // Two boxes are apart when one lies wholly left of, right of, above or below the
                // other. Boxes that only touch count as apart.
                const bool apart = a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0;
                EXPECT_TRUE(apart) << "\"" << a.text << "\" and \"" << b.text << "\"";
            }
        // axes: horizontal and vertical lines of class axis
        for (std::size_t at = doc.find("<line class=\"axis\""); at != std::string::npos;
             at = doc.find("<line class=\"axis\"", at + 1)) {
            // Only lines whose class attribute comes first and reads axis are found here.
            const auto l = attributes(doc.substr(at, doc.find("/>", at) - at));
            const double x1 = std::stod(l.at("x1")), y1 = std::stod(l.at("y1")), x2 = std::stod(l.at("x2")),
                         y2 = std::stod(l.at("y2"));
            for (const SvgText& t : texts) {
                if (t.cls != "label") continue;
                // The axis is treated as its bounding box, which for a horizontal or vertical line
                // is the line itself. A label ending exactly on it does not count as crossing.
                const bool crosses = std::min(x1, x2) < t.x1 && std::max(x1, x2) > t.x0 && std::min(y1, y2) < t.y1 &&
                                     std::max(y1, y2) > t.y0;
                EXPECT_FALSE(crosses) << "\"" << t.text << "\" crosses an axis";
            }
        }
        for (const std::string& name : row.labels) {
            int seen = 0;
            for (const SvgText& t : texts) seen += t.cls == "label" && t.text == name;
            EXPECT_EQ(seen, 2) << name;
        }
        // Every text of class label is counted, variable names and row labels alike.
        int rows = 0;
        for (const SvgText& t : texts) rows += t.cls == "label";
        // More labels than the variable names' two each means that at least some rows were
        // labelled too.
        EXPECT_GT(rows, static_cast<int>(2 * row.labels.size())) << "some rows labelled too";
        // The lowercase search catches "nan" and "-nan", as printf would write a NaN.
        EXPECT_EQ(doc.find("nan"), std::string::npos);
    }
}

// A value that is not finite is written n/a, never -nan.
TEST(Plot, NotFiniteIsNa) {
    // The constant y makes the results NaN, as in the warnings test, here drawn into a plot.
    const std::string table = ",x,y,z\nA,1,2,3\nB,2,2,5\nC,3,2,4\nD,5,2,1\n";
    const std::string svg = tool_test::scratch() + "/nan.svg";
    const Result r = pca({"--plot", svg, "-"}, &table);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string doc = tool_test::read_file(svg);
    EXPECT_EQ(xmllint({"--noout", svg}), "");
    // The percentage in the axis title and the loadings caption each read n/a when not finite.
    EXPECT_NE(doc.find("PC1 (n/a)"), std::string::npos);
    EXPECT_NE(doc.find("loadings n/a"), std::string::npos);
    // Neither spelling of NaN may appear anywhere in the SVG, attributes and coordinates included.
    EXPECT_EQ(doc.find("nan"), std::string::npos);
    EXPECT_EQ(doc.find("NaN"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
TEST(Options, HelpVersionAndSpelling) {
    // Every option, the examples and the exit-status section must appear in --help, so an option
    // added without documentation is noticed.
    const Result help = pca({"--help"});
    EXPECT_EQ(help.code, 0);
    for (const char* word : {"--vars", "--obs", "--format", "--plot", "--version", "--sep", "--decimal", "--no-header",
                             "--na", "--missing", "--as-host", "--scores", "--retain", "--parallel", "--quantile",
                             "--seed", "--threads", "--components", "--verbose", "Examples:", "Exit status"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    const Result version = pca({"--version"});
    EXPECT_EQ(version.code, 0);
    // The version line is exactly the program name, the version from the build and a newline.
    EXPECT_EQ(version.out, std::string("torvex-pca ") + TORVEX_VERSION + "\n");

    // Separate and joined option spellings must produce byte-identical CSV.
    const Result spaced = pca({"--format", "csv", "--vars", "1,2", "--obs", "1-9", kUsArrests});
    const Result joined = pca({"--format=csv", "--vars=1,2", "--obs=1-9", kUsArrests});
    ASSERT_EQ(spaced.code, 0);
    EXPECT_EQ(spaced.out, joined.out);
}

}  // namespace
