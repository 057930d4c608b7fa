// csv.h - a table of variables read from CSV text (RFC 4180), for torvex-pca.
//
// parse_csv splits text into records and fields: fields separated by commas, records by CRLF, LF
// or CR, a field in double quotes may hold commas, line breaks and doubled quotes (""). A UTF-8
// byte order mark at the start is skipped. read_table turns the records into a table: the first
// record names the variables; a first column whose header is empty, or whose cells hold no number
// at all, holds row labels. Cells stay text until a selection asks for them (parse_number), so
// cells that are never selected may hold anything.
//
// Every function here reports failure through its return value and an error record: nothing
// throws out of it and nothing exits. Memory exhaustion is reported like any other failure.
#ifndef TORVEX_TOOL_CSV_H
#define TORVEX_TOOL_CSV_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvex_tool {

struct CsvField {
    std::string text;     // without the enclosing quotes, "" turned into "
    bool quoted = false;  // the field was enclosed in double quotes
};

struct CsvRecord {
    std::vector<CsvField> fields;
    std::size_t line = 0;  // line of the text on which the record begins, from 1
};

enum class InputFault {
    kNone,
    kUnbalancedQuote,   // a quoted field is still open at the end of the text
    kTextAfterQuote,    // a closing quote is followed by something other than , or a line break
    kQuoteInField,      // a quote inside a field that does not begin with one
    kEmpty,             // no record at all (the text is empty or holds line breaks only)
    kHeaderOnly,        // a header and no data row
    kBlankLine,         // an empty line between records
    kRaggedRow,         // a record with more or fewer fields than the header
    kNoVariables,       // every column is a label column
    kOutOfMemory,
};

struct InputError {
    InputFault fault = InputFault::kNone;
    std::size_t line = 0;   // line of the text, from 1; 0 when no line applies
    std::size_t field = 0;  // field of the record, from 1; 0 when no field applies
    std::string message;    // one line, in words, naming neither the file nor the line
};

// Split text into records. On success returns true with every record in *records (an empty text
// gives none; line breaks at the very end give no empty record). On failure returns false with
// *error naming the fault, the line and the field; *records then holds the records before it.
bool parse_csv(std::string_view text, std::vector<CsvRecord>* records, InputError* error) noexcept;

struct Table {
    std::vector<std::string> names;   // variable names, one per variable column, header text as is
    bool has_labels = false;          // the first column of the text holds row labels
    std::string label_header;         // its header (often empty)
    std::vector<std::string> labels;  // row labels, one per row, when has_labels
    std::vector<std::string> cells;   // row r, variable v (both from 0) at r * names.size() + v
    std::vector<std::size_t> lines;   // line of the text on which each row begins

    std::size_t variables() const { return names.size(); }
    std::size_t rows() const { return lines.size(); }
    const std::string& cell(std::size_t r, std::size_t v) const { return cells[r * names.size() + v]; }
    // Field of the text, from 1, that holds variable v (from 0).
    std::size_t field_of(std::size_t v) const { return v + (has_labels ? 2 : 1); }
};

// Parse text and build the table. Fails on every fault of parse_csv and on an empty text, a header
// without rows, a blank line between rows, rows of unequal length and a table without variables.
bool read_table(std::string_view text, Table* table, InputError* error) noexcept;

enum class NumberStatus {
    kOk,
    kEmpty,       // nothing but blanks
    kNotNumber,   // not a decimal number
    kNotFinite,   // nan, inf or infinity
    kOutOfRange,  // beyond the single-precision range, or so small it rounds to zero
};

// Read a decimal number, such as 13.2, -0.5, +7, .25 or 1e-3, with blanks around it allowed,
// rounded once to single precision.
NumberStatus parse_number(std::string_view text, float* value) noexcept;

// True when the cell reads as a number under parse_number.
bool is_number(std::string_view text) noexcept;

}  // namespace torvex_tool

#endif
