#include "csv.h"

#include <charconv>
#include <cmath>
#include <new>
#include <system_error>

namespace torvex_tool {

namespace {

bool fail(InputError* error, InputFault fault, std::size_t line, std::size_t field, std::string message) {
    error->fault = fault;
    error->line = line;
    error->field = field;
    error->message = std::move(message);
    return false;
}

bool out_of_memory(InputError* error) noexcept {
    error->fault = InputFault::kOutOfMemory;
    error->line = 0;
    error->field = 0;
    try {
        error->message = "out of memory";
    } catch (...) {
        error->message.clear();
    }
    return false;
}

// A field that ends at a comma, a line break or the end of the text.
bool ends_field(std::string_view text, std::size_t pos) {
    return pos == text.size() || text[pos] == ',' || text[pos] == '\r' || text[pos] == '\n';
}

bool split(std::string_view text, std::vector<CsvRecord>* records, InputError* error) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::size_t pos = text.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
    std::size_t line = 1;
    const std::size_t size = text.size();
    if (pos == size) return true;

    for (;;) {
        CsvRecord record;
        record.line = line;
        for (;;) {
            CsvField field;
            const std::size_t number = record.fields.size() + 1;
            if (pos < size && text[pos] == '"') {
                field.quoted = true;
                const std::size_t opened = line;
                ++pos;
                for (;;) {
                    if (pos == size)
                        return fail(error, InputFault::kUnbalancedQuote, opened, number,
                                    "unbalanced quote: the quoted field that begins here is never closed");
                    const std::size_t stop = text.find_first_of("\"\r\n", pos);
                    const std::size_t end = stop == std::string_view::npos ? size : stop;
                    field.text.append(text.substr(pos, end - pos));
                    pos = end;
                    if (pos == size) continue;
                    if (text[pos] == '"') {
                        if (pos + 1 < size && text[pos + 1] == '"') {  // a doubled quote stands for one
                            field.text += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    // a line break inside the quotes belongs to the field; CRLF counts as one line
                    const bool crlf = text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n';
                    field.text.append(text.substr(pos, crlf ? 2 : 1));
                    pos += crlf ? 2 : 1;
                    ++line;
                }
                if (!ends_field(text, pos))
                    return fail(error, InputFault::kTextAfterQuote, line, number,
                                "text after a closing quote: a quoted field must end at a comma or a line break");
            } else {
                const std::size_t start = pos;
                while (!ends_field(text, pos)) {
                    if (text[pos] == '"')
                        return fail(error, InputFault::kQuoteInField, line, number,
                                    "quote inside an unquoted field: enclose the whole field in quotes and double "
                                    "the quotes inside it");
                    ++pos;
                }
                field.text.assign(text.substr(start, pos - start));
            }
            record.fields.push_back(std::move(field));
            if (pos < size && text[pos] == ',') {
                ++pos;
                continue;
            }
            break;
        }
        records->push_back(std::move(record));
        if (pos == size) return true;
        pos += (text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n') ? 2 : 1;
        ++line;
        if (pos == size) return true;  // a final line break ends the last record, it opens none
    }
}

bool is_blank(const CsvRecord& record) {
    return record.fields.size() == 1 && !record.fields[0].quoted && record.fields[0].text.empty();
}

std::string count_of(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

bool build(std::vector<CsvRecord>& records, Table* table, InputError* error) {
    while (!records.empty() && is_blank(records.back())) records.pop_back();
    if (records.empty()) return fail(error, InputFault::kEmpty, 0, 0, "the file is empty: no header and no data");
    for (const CsvRecord& record : records)
        if (is_blank(record))
            return fail(error, InputFault::kBlankLine, record.line, 0,
                        record.line == 1 ? "the first line is blank: it must name the variables"
                                         : "blank line between rows");
    if (records.size() == 1)
        return fail(error, InputFault::kHeaderOnly, records[0].line, 0,
                    "the file holds a header and no data rows");

    const CsvRecord& header = records[0];
    const std::size_t columns = header.fields.size();
    for (std::size_t r = 1; r < records.size(); ++r) {
        const std::size_t got = records[r].fields.size();
        if (got != columns)
            return fail(error, InputFault::kRaggedRow, records[r].line, (got < columns ? got : columns) + 1,
                        "row " + std::to_string(r) + " has " + count_of(got, "field") + ", the header has " +
                            std::to_string(columns));
    }

    // The first column holds labels when its header is empty or when none of its cells is a number.
    bool labels = header.fields[0].text.empty();
    if (!labels) {
        bool any_number = false, any_text = false;
        for (std::size_t r = 1; r < records.size() && !any_number; ++r) {
            const std::string& cell = records[r].fields[0].text;
            if (is_number(cell)) any_number = true;
            else if (cell.find_first_not_of(" \t") != std::string::npos) any_text = true;
        }
        labels = any_text && !any_number;
    }
    const std::size_t first = labels ? 1 : 0;
    if (columns == first)
        return fail(error, InputFault::kNoVariables, header.line, 0,
                    "no variables: the only column holds row labels");

    Table t;
    t.has_labels = labels;
    if (labels) t.label_header = std::move(records[0].fields[0].text);
    t.names.reserve(columns - first);
    for (std::size_t c = first; c < columns; ++c) t.names.push_back(std::move(records[0].fields[c].text));
    const std::size_t rows = records.size() - 1;
    t.cells.reserve(rows * (columns - first));
    t.lines.reserve(rows);
    if (labels) t.labels.reserve(rows);
    for (std::size_t r = 1; r < records.size(); ++r) {
        CsvRecord& record = records[r];
        if (labels) t.labels.push_back(std::move(record.fields[0].text));
        for (std::size_t c = first; c < columns; ++c) t.cells.push_back(std::move(record.fields[c].text));
        t.lines.push_back(record.line);
        std::vector<CsvField>().swap(record.fields);  // keep the peak near one copy of the cells
    }
    *table = std::move(t);
    return true;
}

}  // namespace

bool parse_csv(std::string_view text, std::vector<CsvRecord>* records, InputError* error) noexcept {
    try {
        records->clear();
        *error = InputError{};
        return split(text, records, error);
    } catch (...) {  // std::bad_alloc or std::length_error: nothing else can be thrown here
        return out_of_memory(error);
    }
}

bool read_table(std::string_view text, Table* table, InputError* error) noexcept {
    try {
        std::vector<CsvRecord> records;
        *error = InputError{};
        if (!split(text, &records, error)) return false;
        return build(records, table, error);
    } catch (...) {
        return out_of_memory(error);
    }
}

NumberStatus parse_number(std::string_view text, float* value) noexcept {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return NumberStatus::kEmpty;
    text = text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
    // from_chars takes a minus sign but no plus sign; a plus before a sign or a word is no number
    if (text[0] == '+') {
        if (text.size() == 1 || !((text[1] >= '0' && text[1] <= '9') || text[1] == '.'))
            return NumberStatus::kNotNumber;
        text.remove_prefix(1);
    }
    float x = 0.0f;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, x, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range && r.ptr == end) return NumberStatus::kOutOfRange;
    if (r.ec != std::errc() || r.ptr != end) return NumberStatus::kNotNumber;
    if (!std::isfinite(x)) return NumberStatus::kNotFinite;
    *value = x;
    return NumberStatus::kOk;
}

bool is_number(std::string_view text) noexcept {
    float x;
    return parse_number(text, &x) == NumberStatus::kOk;
}

}  // namespace torvex_tool
