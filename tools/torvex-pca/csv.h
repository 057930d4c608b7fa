// csv.h - a table of variables read from delimited text, for torvex-pca.
//
// Records and fields follow RFC 4180 with a separator of choice (comma, semicolon or tab): a
// field in double quotes may hold separators, line breaks and doubled quotes (""); records end at
// CRLF, LF or CR. A UTF-8 byte order mark is skipped, a first line "sep=;" (as spreadsheets write
// it) sets the separator, and lines that hold nothing but blanks are skipped. UTF-16 text is
// refused with a message that names the encoding.
//
// The text is read as a stream, one record at a time: a table keeps the cells of the rows its
// caller asks for (ReadOptions::keep_row) and only a summary of the others, so a table of any
// length is read in memory proportional to the rows kept.
//
// Every function here reports failure through its return value and an error record: nothing
// throws out of it and nothing exits. Memory exhaustion is reported like any other failure.
#ifndef TORVEX_TOOL_CSV_H
#define TORVEX_TOOL_CSV_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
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
    std::size_t count = 0;  // fields of the record: fields.size(), or more when only the first was kept
    std::size_t line = 0;   // line of the text on which the record begins, from 1
};

enum class InputFault {
    kNone,
    kUnbalancedQuote,  // a quoted field is still open at the end of the text
    kTextAfterQuote,   // a closing quote is followed by something other than a separator or a line break
    kQuoteInField,     // a quote inside a field that does not begin with one
    kEmpty,            // no record at all (the text is empty or holds blank lines only)
    kHeaderOnly,       // a header and no data row
    kRaggedRow,        // a record with more or fewer fields than the header
    kNoVariables,      // every column is a label column
    kNumericHeader,    // the header holds numbers only: probably a first row of data
    kEncoding,         // UTF-16 or UTF-32 text
    kUnreadable,       // the source failed while being read
    kOutOfMemory,
};

struct InputError {
    InputFault fault = InputFault::kNone;
    std::size_t line = 0;   // line of the text, from 1; 0 when no line applies
    std::size_t field = 0;  // field of the record, from 1; 0 when no field applies
    std::string message;    // one line, in words, naming neither the file nor the line
};

struct ReadOptions;
struct Table;

// Where the bytes come from: fills buf with up to size bytes and returns how many, 0 at the end.
// Sets *failed on a read error.
using ByteSource = std::function<std::size_t(char* buf, std::size_t size, bool* failed)>;

// The records of a text, one at a time. The separator is fixed before the first record (0 finds
// it from the first line: a tab if one occurs outside quotes, else a semicolon if one does, else
// a comma).
class RecordReader {
public:
    RecordReader(ByteSource source, char sep);
    explicit RecordReader(std::string_view text, char sep = ',');

    // The next record: true with it in *record; false at the end (error->fault kNone) or on a
    // fault. Blank lines give no record.
    bool next(CsvRecord* record, InputError* error);
    // From now on, the fields after the first are kept only when rest says yes for the first; else
    // they are checked and counted (CsvRecord::count), so a row nobody reads costs a scan.
    void keep_rest(std::function<bool(const CsvField&)> rest);
    char separator() const { return sep_; }

private:
    friend bool read_table(RecordReader& reader, const ReadOptions& options, Table* table, InputError* error) noexcept;
    enum class Step { kRecord, kMore, kFault };
    bool fill();
    bool start(InputError* error);
    Step parse(CsvRecord* record, InputError* error);
    template <class Skip>
    void skim(std::size_t fields, Skip& skip);

    ByteSource source_;
    std::function<bool(const CsvField&)> rest_;
    std::string buf_;
    std::size_t len_ = 0;    // bytes of buf_ read from the source
    std::string_view text_;  // the bytes not yet consumed: buf_ or the caller's text
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    char sep_;
    bool stop_[256] = {};  // bytes that end a run of plain field text
    bool streaming_;
    bool eof_ = false;
    bool started_ = false;
};

// The bytes of text[0, size) before its first line break (CR, LF) or double quote, with the separators
// sep among them added to *seps. With vector, sixteen bytes at a time where the processor has SSE2
// (kPlainRunVector); else, and always without vector, one byte at a time. Both give the same result.
std::size_t plain_run(const char* text, std::size_t size, char sep, std::size_t* seps, bool vector = true) noexcept;
#if defined(__SSE2__) && defined(__GNUC__)
constexpr bool kPlainRunVector = true;
#else
constexpr bool kPlainRunVector = false;
#endif

// Split text into records (separator sep; 0 finds it as RecordReader does). On success returns
// true with every record in *records. On failure returns false with *error naming the fault, the
// line and the field; *records then holds the records before it.
bool parse_csv(std::string_view text, std::vector<CsvRecord>* records, InputError* error, char sep = ',') noexcept;

enum class CellKind : std::uint8_t { kNumber, kMissing, kText };

// How cells read: the decimal mark and the tokens that stand for a missing value.
struct CellReading {
    char decimal = 0;  // '.' or ','; 0: '.', and ',' too when the separator is not a comma
    std::vector<std::string> missing = {"", "NA", "NaN", "N/A", ".", "-"};
};

// What the reader keeps of a data row (from 0), told by the caller from its position and first field.
enum class Keep : std::uint8_t {
    kNo,          // counted and checked only
    kSelected,    // kept, and its cells counted in the column summaries
    kAside,       // kept (for projection), not counted
};

struct ReadOptions {
    char sep = 0;        // ',', ';' or '\t'; 0: from a "sep=" line or the first line
    bool header = true;  // false: the first line is a row too, and the variables are V1, V2, ...
    CellReading cells;
    std::function<Keep(std::size_t row, std::string_view first_field)> keep_row;  // null: kSelected
    // Stop keeping kSelected rows once more than this many have been kept (their positions and
    // which of their cells are numbers are still recorded); with limit_complete only rows whose
    // every cell is a number count towards it.
    std::size_t keep_limit = std::numeric_limits<std::size_t>::max();
    bool limit_complete = false;
};

// A cell of a column that is not a number, for messages.
struct OddCell {
    std::size_t row = 0, line = 0;  // data row (from 0) and line of the text
    CellKind kind = CellKind::kText;
    std::string text;
};

// Cells of one column over the rows kept as kSelected (and those counted beyond keep_limit).
struct ColumnSummary {
    std::size_t numbers = 0, missing = 0, text = 0;
    std::vector<OddCell> odd;  // the first kOddCells cells that are not numbers, in file order
};

constexpr std::size_t kOddCells = 20;

struct Table {
    char sep = ',';
    char decimal = '.';  // as resolved: '.' or ',' alone, or 0 for either (the separator is not a comma)
    bool header = true;
    std::vector<std::string> names;   // variable names, trimmed; V1, V2, ... without a header
    bool has_labels = false;          // the first column holds row labels
    std::string label_header;
    std::size_t rows = 0;             // data rows of the text
    bool row_numbers = false;         // the first variable holds 1, 2, ..., rows (a probable row number)

    std::vector<std::size_t> kept;    // rows kept (from 0), ascending
    std::vector<Keep> kept_as;        // how each was kept
    std::vector<std::size_t> lines;   // line of the text on which each kept row begins
    std::vector<std::string> labels;  // label of each kept row, when has_labels
    std::vector<std::string> cells;   // kept row i, variable v at i * variables() + v

    std::vector<std::size_t> selected;      // every row told kSelected, kept or not
    std::vector<std::uint8_t> not_number;   // per selected row, a bit per variable: not a number
    std::vector<ColumnSummary> columns;     // per variable

    std::size_t variables() const { return names.size(); }
    std::size_t mask_bytes() const { return (names.size() + 7) / 8; }
    bool is_number_at(std::size_t s, std::size_t v) const {  // selected row s (index in selected)
        return !(not_number[s * mask_bytes() + v / 8] >> (v % 8) & 1);
    }
    const std::string& cell(std::size_t i, std::size_t v) const { return cells[i * names.size() + v]; }
    // Field of the text, from 1, that holds variable v (from 0).
    std::size_t field_of(std::size_t v) const { return v + (has_labels ? 2 : 1); }
};

// Read the whole text and build the table. Fails on every fault of the records, on an empty text,
// a header without rows, rows of unequal length, a header of numbers only and a table without
// variables.
bool read_table(RecordReader& reader, const ReadOptions& options, Table* table, InputError* error) noexcept;
bool read_table(std::string_view text, const ReadOptions& options, Table* table, InputError* error) noexcept;
inline bool read_table(std::string_view text, Table* table, InputError* error) noexcept {
    return read_table(text, ReadOptions{}, table, error);
}

// The encoding named when text begins like UTF-16 or UTF-32 ("UTF-16LE", ...), else null.
const char* wide_encoding(std::string_view head) noexcept;

// The separator of a first line: as RecordReader chooses it.
char find_separator(std::string_view first_line) noexcept;

enum class NumberStatus {
    kOk,
    kEmpty,       // nothing but blanks
    kNotNumber,   // not a decimal number
    kNotFinite,   // nan, inf or infinity
    kOutOfRange,  // beyond the range of the type, or so small it rounds to zero
};

// Read a decimal number, such as 13.2, -0.5, +7, .25 or 1e-3, with blanks around it allowed,
// rounded once to single precision. decimal ',' reads a comma as the decimal mark instead of the
// point; 0 takes either (not both).
NumberStatus parse_number(std::string_view text, float* value, char decimal = '.') noexcept;
// The same in double precision.
NumberStatus parse_number(std::string_view text, double* value, char decimal = '.') noexcept;

// True when the cell reads as a number under parse_number (single precision).
bool is_number(std::string_view text) noexcept;

// What a cell is under reading: a number (in double precision), a missing token, or text.
CellKind classify(std::string_view text, const CellReading& reading, double* value) noexcept;

// text without blanks (spaces, tabs) at its ends.
std::string_view trim(std::string_view text) noexcept;

}  // namespace torvex_tool

#endif
