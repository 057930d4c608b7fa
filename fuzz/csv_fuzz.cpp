// libFuzzer target: the CSV reader of torvex-pca (and its selection lists) on arbitrary bytes.
//
// Input: the CSV text, optionally preceded by a selection list and a NUL byte ("1-3,Murder\0" +
// text); without a NUL the whole input is the text.
//
// Properties checked on every input:
//   - no crash, no access outside, no undefined behaviour, no exception, no leak;
//   - parse_csv and read_table agree: read_table fails with parse_csv's fault whenever parse_csv
//     fails; every failure names a fault and has a one-line message;
//   - the records survive a round trip: written back with every field quoted, they parse to the
//     same fields;
//   - a table has at least one variable and one row, one cell per row and variable, one label per
//     row when it has labels, and rows on strictly increasing lines;
//   - parse_number on every cell: a number it accepts is finite, and is_number agrees;
//   - a resolved selection is ascending, without repeats and within the table, and the ranges
//     format_ranges writes for it resolve to the same positions;
//   - a second read of the same text gives the same table.
#include "csv.h"
#include "fuzz_common.h"
#include "selection.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

using namespace torvex_tool;

namespace {

std::string quoted_csv(const std::vector<CsvRecord>& records) {
    std::string out;
    for (std::size_t r = 0; r < records.size(); ++r) {
        if (r) out += '\n';
        for (std::size_t f = 0; f < records[r].fields.size(); ++f) {
            if (f) out += ',';
            out += '"';
            for (char c : records[r].fields[f].text) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
    }
    return out;
}

bool one_line(const std::string& s) { return !s.empty() && s.find('\n') == std::string::npos; }

bool same_table(const Table& a, const Table& b) {
    return a.names == b.names && a.has_labels == b.has_labels && a.label_header == b.label_header &&
           a.labels == b.labels && a.cells == b.cells && a.lines == b.lines;
}

FUZZ_PLAIN void check_records(std::string_view text) {
    std::vector<CsvRecord> records;
    InputError error;
    const bool ok = parse_csv(text, &records, &error);
    if (!ok) {
        FUZZ_CHECK(error.fault != InputFault::kNone, "parse_csv failed without a fault");
        FUZZ_CHECK(one_line(error.message), "message \"%s\"", error.message.c_str());
    } else {
        FUZZ_CHECK(error.fault == InputFault::kNone, "parse_csv succeeded with a fault");
        std::size_t line = 0;
        for (const CsvRecord& r : records) {
            FUZZ_CHECK(!r.fields.empty(), "a record without fields");
            FUZZ_CHECK(r.line > line, "record lines %zu after %zu", r.line, line);
            line = r.line;
        }
        std::vector<CsvRecord> again;
        InputError error2;
        FUZZ_CHECK(parse_csv(quoted_csv(records), &again, &error2), "the quoted records do not parse: %s",
                   error2.message.c_str());
        FUZZ_CHECK(again.size() == records.size(), "%zu records, %zu after the round trip", records.size(),
                   again.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            FUZZ_CHECK(again[r].fields.size() == records[r].fields.size(), "record %zu: field count", r);
            for (std::size_t f = 0; f < records[r].fields.size(); ++f)
                FUZZ_CHECK(again[r].fields[f].text == records[r].fields[f].text, "record %zu field %zu", r, f);
        }
    }

    Table table;
    InputError terror;
    const bool tok = read_table(text, &table, &terror);
    if (!ok) {
        FUZZ_CHECK(!tok && terror.fault == error.fault, "read_table disagrees with parse_csv");
        return;
    }
    if (!tok) {
        FUZZ_CHECK(terror.fault != InputFault::kNone, "read_table failed without a fault");
        FUZZ_CHECK(one_line(terror.message), "message \"%s\"", terror.message.c_str());
        return;
    }
    FUZZ_CHECK(table.variables() >= 1 && table.rows() >= 1, "%zu variables, %zu rows", table.variables(),
               table.rows());
    FUZZ_CHECK(table.cells.size() == table.rows() * table.variables(), "cells");
    FUZZ_CHECK(!table.has_labels || table.labels.size() == table.rows(), "labels");
    FUZZ_CHECK(table.has_labels || table.labels.empty(), "labels without a label column");
    for (std::size_t r = 1; r < table.rows(); ++r) FUZZ_CHECK(table.lines[r] > table.lines[r - 1], "row lines");
    for (const std::string& cell : table.cells) {
        float x = 0.0f;
        const NumberStatus s = parse_number(cell, &x);
        FUZZ_CHECK(s != NumberStatus::kOk || std::isfinite(x), "accepted a non-finite number");
        FUZZ_CHECK(is_number(cell) == (s == NumberStatus::kOk), "is_number disagrees");
    }
    Table again;
    FUZZ_CHECK(read_table(text, &again, &terror) && same_table(table, again), "second read differs");
}

FUZZ_PLAIN void check_selection(std::string_view list, std::string_view text) {
    Table table;
    InputError error;
    std::vector<std::string> names;
    std::size_t count = 0;
    if (read_table(text, &table, &error)) {
        names = table.names;
        count = table.variables();
    } else {
        count = list.size() % 37;  // no table: unnamed items
    }
    for (int unnamed = 0; unnamed < 2; ++unnamed) {
        std::vector<std::size_t> chosen;
        std::string message;
        const std::vector<std::string> none;
        const bool ok = resolve_selection(list, unnamed ? none : names, count, "variable", &chosen, &message);
        if (!ok) {
            FUZZ_CHECK(one_line(message), "selection message \"%s\"", message.c_str());
            continue;
        }
        FUZZ_CHECK(!chosen.empty(), "an empty selection accepted");
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            FUZZ_CHECK(chosen[i] < count, "position %zu of %zu", chosen[i], count);
            FUZZ_CHECK(i == 0 || chosen[i] > chosen[i - 1], "positions not ascending");
        }
        std::vector<std::size_t> back;
        FUZZ_CHECK(resolve_selection(format_ranges(chosen), none, count, "variable", &back, &message) &&
                       back == chosen,
                   "the ranges \"%s\" do not resolve to the same positions", format_ranges(chosen).c_str());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) {
        check_records(input);
        return 0;
    }
    const std::string_view list = input.substr(0, nul), text = input.substr(nul + 1);
    check_records(text);
    check_selection(list, text);
    float x;
    parse_number(list, &x);
    return 0;
}
