// libFuzzer target: the CSV reader of torvex-pca (and its selection lists) on arbitrary bytes.
//
// Input: the CSV text, optionally preceded by a selection list and a NUL byte ("1-3,Murder\0" +
// text); without a NUL the whole input is the text.
//
// Properties checked on every input:
//   - no crash, no access outside, no undefined behaviour, no exception, no leak;
//   - parse_csv and read_table agree: read_table fails whenever parse_csv fails, with its fault or
//     with a fault of the table on an earlier line (a ragged row, the header, the encoding); every
//     failure names a fault and has a one-line message;
//   - the records survive a round trip: written back with every field quoted, they parse to the
//     same fields;
//   - the text read from a source in small chunks, on the calling thread or ahead on a thread of
//     its own, gives the records of the text read whole, with the separator found from the first
//     line;
//   - rows the caller does not keep (passed over in a loop of their own) leave the table, the kept
//     rows and the fault as they are with every row kept, read whole and in small chunks;
//   - a table has at least one variable and one row, one cell per kept row and variable, one label
//     per kept row when it has labels, and rows on strictly increasing lines;
//   - parse_number on every cell: a number it accepts is finite, and is_number agrees;
//   - a resolved selection is ascending, without repeats and within the table, and the ranges
//     format_ranges writes for it resolve to the same positions; with only the names that the
//     list's preview spells, it resolves alike, and the preview lets every chosen item through;
//   - a second read of the same text gives the same table.
#include "csv.h"
#include "fuzz_common.h"
#include "read_ahead.h"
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
           a.labels == b.labels && a.cells == b.cells && a.lines == b.lines && a.rows == b.rows &&
           a.not_number == b.not_number && a.row_numbers == b.row_numbers;
}

// A source that hands out text at most `chunk` bytes a read, as a slow pipe would.
auto chunked_source(std::string_view text, std::size_t chunk) {
    return [text, chunk, at = std::size_t{0}](char* buf, std::size_t size, bool*) mutable {
        const std::size_t n = std::min(std::min(size, chunk), text.size() - at);
        text.copy(buf, n, at);
        at += n;
        return n;
    };
}

FUZZ_PLAIN void check_chunks(std::string_view text, bool ahead) {
    std::vector<CsvRecord> whole;
    InputError error;
    const bool ok = parse_csv(text, &whole, &error, 0);
    const std::size_t chunk = 1 + text.size() % 5;
    ReadAhead input(chunked_source(text, chunk), ahead, chunk);
    RecordReader reader([&input](char* buf, std::size_t size, bool* failed) { return input.read(buf, size, failed); }, 0);
    CsvRecord record;
    InputError error2;
    std::size_t r = 0;
    while (reader.next(&record, &error2)) {
        FUZZ_CHECK(r < whole.size(), "more records in chunks");
        FUZZ_CHECK(record.line == whole[r].line, "record %zu: line %zu in chunks, %zu whole", r, record.line,
                   whole[r].line);
        FUZZ_CHECK(record.fields.size() == whole[r].fields.size(), "record %zu: field count in chunks", r);
        for (std::size_t f = 0; f < record.fields.size(); ++f)
            FUZZ_CHECK(record.fields[f].text == whole[r].fields[f].text, "record %zu field %zu in chunks", r, f);
        ++r;
    }
    FUZZ_CHECK(error2.fault == error.fault, "chunks end with fault %d, whole with %d", static_cast<int>(error2.fault),
               static_cast<int>(error.fault));
    if (ok) FUZZ_CHECK(r == whole.size(), "%zu records in chunks, %zu whole", r, whole.size());
}

// Rows kept by position and first field, the others passed over, against every row kept.
FUZZ_PLAIN void check_passed_over(std::string_view text) {
    Table all;
    InputError all_error;
    const bool ok = read_table(text, &all, &all_error);
    ReadOptions options;
    options.keep_row = [](std::size_t r, std::string_view first) {
        return (r + first.size()) % 3 == 0 ? Keep::kSelected : Keep::kNo;
    };
    const std::size_t chunk = 1 + text.size() % 7;
    for (int chunked = 0; chunked < 2; ++chunked) {
        RecordReader chunks(chunked_source(text, chunk), 0);
        RecordReader whole(text, 0);
        Table t;
        InputError error;
        const bool tok = read_table(chunked ? chunks : whole, options, &t, &error);
        FUZZ_CHECK(tok == ok && error.fault == all_error.fault && error.line == all_error.line &&
                       error.field == all_error.field && error.message == all_error.message,
                   "passing rows over (chunked %d) ends with fault %d line %zu, every row kept with %d line %zu",
                   chunked, static_cast<int>(error.fault), error.line, static_cast<int>(all_error.fault),
                   all_error.line);
        if (!ok) continue;
        FUZZ_CHECK(t.rows == all.rows && t.has_labels == all.has_labels && t.row_numbers == all.row_numbers &&
                       t.names == all.names && t.label_header == all.label_header,
                   "passing rows over (chunked %d) changes the table", chunked);
        for (std::size_t i = 0; i < t.kept.size(); ++i) {
            const std::size_t r = t.kept[i];
            FUZZ_CHECK(r < all.rows && t.lines[i] == all.lines[r], "kept row %zu", r);
            for (std::size_t v = 0; v < t.variables(); ++v)
                FUZZ_CHECK(t.cell(i, v) == all.cell(r, v), "kept row %zu variable %zu", r, v);
            if (t.has_labels) FUZZ_CHECK(t.labels[i] == all.labels[r], "label of kept row %zu", r);
        }
        // the rows kept are those keep_row chose, told the trimmed first field (a label is stored so)
        std::vector<std::size_t> chosen;
        for (std::size_t r = 0; r < all.rows; ++r) {
            const std::string_view first = all.has_labels ? std::string_view(all.labels[r]) : trim(all.cell(r, 0));
            if ((r + first.size()) % 3 == 0) chosen.push_back(r);
        }
        FUZZ_CHECK(t.kept == chosen, "%zu rows kept, %zu chosen", t.kept.size(), chosen.size());
    }
}

FUZZ_PLAIN void check_records(std::string_view text) {
    std::vector<CsvRecord> records;
    InputError error;
    const bool ok = parse_csv(text, &records, &error, 0);  // the separator found as read_table finds it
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
        const bool back = parse_csv(quoted_csv(records), &again, &error2);
        // NUL bytes in the fields may make the quoted text look like UTF-16, which is refused
        if (!back && error2.fault == InputFault::kEncoding && text.find('\0') != std::string_view::npos) return;
        FUZZ_CHECK(back, "the quoted records do not parse: %s", error2.message.c_str());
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
        // read as a stream, a table fault (a ragged row, the header) may come first in the text
        const bool table_fault = terror.fault == InputFault::kRaggedRow || terror.fault == InputFault::kEncoding ||
                                 terror.fault == InputFault::kNumericHeader;
        FUZZ_CHECK(!tok && (terror.fault == error.fault || (table_fault && terror.line <= error.line)),
                   "read_table disagrees with parse_csv");
        return;
    }
    if (!tok) {
        FUZZ_CHECK(terror.fault != InputFault::kNone, "read_table failed without a fault");
        FUZZ_CHECK(one_line(terror.message), "message \"%s\"", terror.message.c_str());
        return;
    }
    FUZZ_CHECK(table.variables() >= 1 && table.rows >= 1, "%zu variables, %zu rows", table.variables(), table.rows);
    FUZZ_CHECK(table.kept.size() == table.rows && table.selected.size() == table.rows, "every row kept");
    FUZZ_CHECK(table.cells.size() == table.rows * table.variables(), "cells");
    FUZZ_CHECK(table.not_number.size() == table.rows * table.mask_bytes(), "masks");
    FUZZ_CHECK(!table.has_labels || table.labels.size() == table.rows, "labels");
    FUZZ_CHECK(table.has_labels || table.labels.empty(), "labels without a label column");
    for (std::size_t r = 1; r < table.rows; ++r) FUZZ_CHECK(table.lines[r] > table.lines[r - 1], "row lines");
    CellReading reading;
    reading.decimal = table.decimal;
    for (std::size_t r = 0; r < table.rows; ++r)
        for (std::size_t v = 0; v < table.variables(); ++v) {
            double x;
            const bool number = classify(table.cell(r, v), reading, &x) == CellKind::kNumber;
            FUZZ_CHECK(table.is_number_at(r, v) == number, "mask of row %zu variable %zu", r, v);
        }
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
    std::vector<std::string> names, labels;
    std::size_t count = 0;
    if (read_table(text, &table, &error)) {
        labels = table.labels;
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
    // The rows by label, from the names the preview spells alone, as a stream reader keeps them.
    if (labels.empty()) return;
    SelectionPreview preview;
    std::string message;
    if (!preview.parse(list, &message)) return;
    std::vector<std::string> spelled;
    std::vector<std::size_t> at;
    for (std::size_t r = 0; r < labels.size(); ++r)
        if (preview.spells(labels[r])) {
            spelled.push_back(labels[r]);
            at.push_back(r);
        }
    std::vector<std::size_t> full, sparse;
    std::string m1, m2;
    const bool ok1 = resolve_selection(list, labels, labels.size(), "row", &full, &m1);
    const bool ok2 = resolve_selection(list, spelled, at, true, labels.size(), "row", &sparse, &m2);
    FUZZ_CHECK(ok1 == ok2 && full == sparse, "rows with every label and with the spelled ones differ: %s / %s",
               m1.c_str(), m2.c_str());
    for (std::size_t r : full) FUZZ_CHECK(preview.may_choose(r, labels[r]), "the preview stops row %zu", r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) {
        check_records(input);
        check_chunks(input, false);
        check_chunks(input, true);
        check_passed_over(input);
        return 0;
    }
    const std::string_view list = input.substr(0, nul), text = input.substr(nul + 1);
    check_records(text);
    check_chunks(text, false);
    check_chunks(text, true);
    check_passed_over(text);
    check_selection(list, text);
    float x;
    parse_number(list, &x);
    return 0;
}
