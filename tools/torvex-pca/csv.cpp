#include "csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <system_error>

#if defined(__SSE2__) && defined(__GNUC__)
#  include <emmintrin.h>
#endif

namespace torvex_tool {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kChunk = 1 << 18;   // the largest read: few reads, and the buffer stays in the cache
constexpr std::size_t kMinRead = 1 << 12;  // the smallest room offered to a read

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

// Thrown by RecordReader::fill when the source fails; read_table turns it into kUnreadable.
struct ReadFailure {};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool line_break(char c) { return c == '\r' || c == '\n'; }

std::string count_of(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

}  // namespace

std::string_view trim(std::string_view text) noexcept {
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

const char* wide_encoding(std::string_view h) noexcept {
    auto at = [&h](std::size_t i) { return i < h.size() ? static_cast<unsigned char>(h[i]) : 0x100u; };
    if (at(0) == 0xFF && at(1) == 0xFE) return at(2) == 0 && at(3) == 0 ? "UTF-32LE" : "UTF-16LE";
    if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) return "UTF-32BE";
    if (at(0) == 0xFE && at(1) == 0xFF) return "UTF-16BE";
    // without a byte order mark: ASCII text with a NUL beside every character
    if (h.size() >= 4 && at(0) != 0 && at(1) == 0 && at(2) != 0 && at(3) == 0) return "UTF-16LE";
    if (h.size() >= 4 && at(0) == 0 && at(1) != 0 && at(2) == 0 && at(3) != 0) return "UTF-16BE";
    return nullptr;
}

char find_separator(std::string_view line) noexcept {
    std::size_t comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (line_break(c)) break;
        comma += c == ',';
        semicolon += c == ';';
        tab += c == '\t';
    }
    // A comma may be a decimal comma where the separator is not one; a tab or a semicolon is
    // rarely anything but the separator.
    if (tab > 0) return '\t';
    if (semicolon > 0) return ';';
    (void)comma;
    return ',';
}

RecordReader::RecordReader(ByteSource source, char sep) : source_(std::move(source)), sep_(sep), streaming_(true) {}

RecordReader::RecordReader(std::string_view text, char sep) : text_(text), sep_(sep), streaming_(false), eof_(true) {}

// Reads more of the source behind the bytes not yet consumed (moved to the front); false at the
// end. The buffer starts small and doubles while the source fills it, up to kChunk; a record
// longer than the buffer makes it grow as far as the record needs.
bool RecordReader::fill() {
    if (eof_) return false;
    const std::size_t keep = len_ - pos_;
    if (pos_ > 0 && keep > 0) std::memmove(&buf_[0], &buf_[pos_], keep);
    len_ = keep;
    pos_ = 0;
    if (buf_.size() - len_ < kMinRead) buf_.resize(std::max(2 * buf_.size(), len_ + kMinRead));
    const std::size_t room = buf_.size() - len_;
    bool failed = false;
    const std::size_t got = source_(&buf_[len_], room, &failed);
    if (failed) throw ReadFailure{};
    len_ += got;
    if (got == room && buf_.size() < kChunk) buf_.resize(2 * buf_.size());
    if (got == 0) eof_ = true;
    text_ = std::string_view(buf_.data(), len_);
    return got > 0;
}

// The byte order mark, the encoding, the "sep=" line and the separator, before the first record.
bool RecordReader::start(InputError* error) {
    started_ = true;
    // the first two lines whole in the buffer (a "sep=" line, then the header)
    auto buffer_line = [this]() {  // up to its line break outside quotes, and past a CR the LF that may follow
        for (;;) {
            std::size_t q = pos_;
            for (bool quoted = false; q < text_.size() && (quoted || !line_break(text_[q])); ++q)
                quoted ^= text_[q] == '"';
            const bool whole = q < text_.size() && !(text_[q] == '\r' && q + 1 == text_.size());
            if (!streaming_ || whole || text_.size() >= (1u << 24) || !fill()) return;
        }
    };
    while (streaming_ && text_.size() < 4 && fill()) {  // the encoding shows in the first four bytes
    }
    buffer_line();
    if (const char* wide = wide_encoding(text_.substr(0, 4)))
        return fail(error, InputFault::kEncoding, 0, 0,
                    std::string("the text is ") + wide + ": save it as UTF-8 (or ASCII) and try again");
    if (text_.substr(0, kBom.size()) == kBom) pos_ = kBom.size();
    std::size_t end = pos_;
    while (end < text_.size() && !line_break(text_[end])) ++end;
    const std::string_view first = text_.substr(pos_, end - pos_);
    if (first.size() == 5 && first.substr(0, 4) == "sep=" && (first[4] == ',' || first[4] == ';' || first[4] == '\t')) {
        if (sep_ == 0) sep_ = first[4];
        pos_ = end + (end + 1 < text_.size() && text_[end] == '\r' && text_[end + 1] == '\n' ? 2 : 1);
        pos_ = std::min(pos_, text_.size());
        ++line_;
        buffer_line();
    }
    if (sep_ == 0) sep_ = find_separator(text_.substr(pos_));
    for (const char c : {sep_, '\r', '\n', '"'}) stop_[static_cast<unsigned char>(c)] = true;
    return true;
}

RecordReader::Step RecordReader::parse(CsvRecord* record, InputError* error) {
    const std::string_view text = text_;
    const std::size_t size = text.size();
    std::size_t pos = pos_, line = line_;
    std::size_t nfields = 0;
    bool store = true;  // the text of the fields is kept (else only counted)
    CsvField skipped;
    auto more = [&]() { return !eof_; };  // the text may go on beyond what is buffered
    auto field_at = [&](std::size_t i) -> CsvField& {
        if (record->fields.size() <= i) record->fields.emplace_back();
        return record->fields[i];
    };
    // lines that hold nothing but blanks give no record
    for (;;) {
        std::size_t p = pos;
        while (p < size && blank(text[p])) ++p;
        if (p == size) {
            if (more()) return Step::kMore;
            pos_ = size;  // the end: no fault set
            return Step::kFault;
        }
        if (!line_break(text[p])) break;
        if (text[p] == '\r' && p + 1 == size && more()) return Step::kMore;
        pos = p + (text[p] == '\r' && p + 1 < size && text[p + 1] == '\n' ? 2 : 1);
        ++line;
        pos_ = pos;
        line_ = line;
    }

    record->line = line;
    for (;;) {
        CsvField& field = store ? field_at(nfields) : skipped;
        field.text.clear();
        field.quoted = false;
        const std::size_t number = nfields + 1;
        if (pos < size && text[pos] == '"') {
            field.quoted = true;
            const std::size_t opened = line;
            ++pos;
            for (;;) {
                if (pos == size) {
                    if (more()) return Step::kMore;
                    fail(error, InputFault::kUnbalancedQuote, opened, number,
                         "unbalanced quote: the quoted field that begins here is never closed");
                    return Step::kFault;
                }
                const char* stop = nullptr;
                for (std::size_t q = pos; q < size; ++q)
                    if (text[q] == '"' || line_break(text[q])) {
                        stop = text.data() + q;
                        break;
                    }
                const std::size_t end = stop ? static_cast<std::size_t>(stop - text.data()) : size;
                if (store) field.text.append(text.substr(pos, end - pos));
                pos = end;
                if (pos == size) continue;
                if (text[pos] == '"') {
                    if (pos + 1 == size && more()) return Step::kMore;
                    if (pos + 1 < size && text[pos + 1] == '"') {  // a doubled quote stands for one
                        if (store) field.text += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                if (text[pos] == '\r' && pos + 1 == size && more()) return Step::kMore;
                // a line break inside the quotes belongs to the field; CRLF counts as one line
                const bool crlf = text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n';
                if (store) field.text.append(text.substr(pos, crlf ? 2 : 1));
                pos += crlf ? 2 : 1;
                ++line;
            }
            if (pos == size && more()) return Step::kMore;
            if (pos < size && text[pos] != sep_ && !line_break(text[pos])) {
                fail(error, InputFault::kTextAfterQuote, line, number,
                     "text after a closing quote: a quoted field must end at a separator or a line break");
                return Step::kFault;
            }
        } else {
            const std::size_t start = pos;
            // one table look-up per byte: the separator, CR, LF and the quote end a plain run
            while (pos < size && !stop_[static_cast<unsigned char>(text[pos])]) ++pos;
            while (pos < size && text[pos] != sep_ && !line_break(text[pos])) {
                if (text[pos] == '"') {
                    fail(error, InputFault::kQuoteInField, line, number,
                         "quote inside an unquoted field: enclose the whole field in quotes and double "
                         "the quotes inside it");
                    return Step::kFault;
                }
                ++pos;
            }
            if (pos == size && more()) return Step::kMore;
            if (store) field.text.assign(text.substr(start, pos - start));
        }
        ++nfields;
        if (nfields == 1 && rest_ && !rest_(record->fields[0])) {
            store = false;
            // The rest of the line in one run: each separator opens a field; a quote leaves the rest
            // to the field loop.
            std::size_t seps = 0;
            std::size_t p = pos + plain_run(text.data() + pos, size - pos, sep_, &seps);
            if (p == size && more()) return Step::kMore;
            if (p == size || text[p] != '"') {
                nfields += seps;
                pos = p;
                break;
            }
        }
        if (pos < size && text[pos] == sep_) {
            ++pos;
            continue;
        }
        break;
    }
    if (pos < size && text[pos] == '\r' && pos + 1 == size && more()) return Step::kMore;
    record->fields.resize(store ? nfields : 1);
    record->count = nfields;
    if (pos < size) {
        pos += (text[pos] == '\r' && pos + 1 < size && text[pos + 1] == '\n') ? 2 : 1;
        ++line;
    }
    pos_ = pos;
    line_ = line;
    return Step::kRecord;
}

namespace {

// The number of bits set in the low 16 bits of m (without a call where the processor has no
// instruction for it).
inline std::size_t bits16(unsigned m) {
    m = m - ((m >> 1) & 0x5555u);
    m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
    m = (m + (m >> 4)) & 0x0F0Fu;
    return (m + (m >> 8)) & 0x1Fu;
}

}  // namespace

std::size_t plain_run(const char* text, std::size_t size, char sep, std::size_t* seps, bool vector) noexcept {
    std::size_t i = 0, count = 0;
#if defined(__SSE2__) && defined(__GNUC__)
    if (vector) {
        const __m128i vsep = _mm_set1_epi8(sep), vcr = _mm_set1_epi8('\r'), vlf = _mm_set1_epi8('\n'),
                      vquote = _mm_set1_epi8('"'), zero = _mm_setzero_si128();
        auto load = [text](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at)); };
        auto stops = [&](__m128i x) {
            return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, vcr), _mm_cmpeq_epi8(x, vlf)), _mm_cmpeq_epi8(x, vquote));
        };
        auto sum = [&zero](__m128i counters) {
            const __m128i s = _mm_sad_epu8(counters, zero);
            return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) +
                   static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
        };
        // Sixty-four bytes a round while none stops the run, then sixteen at a time to the stop.
        // The separators are counted in sixteen byte counters (a match subtracts -1), summed before
        // one can pass 255: after kRounds rounds (four a round), or at the end with at most four
        // blocks of sixteen more.
        constexpr std::size_t kRounds = 62;
        for (;;) {
            __m128i counters = zero;
            std::size_t round = 0;
            for (; round < kRounds && i + 64 <= size; ++round, i += 64) {
                const __m128i x0 = load(i), x1 = load(i + 16), x2 = load(i + 32), x3 = load(i + 48);
                const __m128i any = _mm_or_si128(_mm_or_si128(stops(x0), stops(x1)), _mm_or_si128(stops(x2), stops(x3)));
                if (_mm_movemask_epi8(any)) break;
                counters = _mm_sub_epi8(_mm_sub_epi8(counters, _mm_cmpeq_epi8(x0, vsep)), _mm_cmpeq_epi8(x1, vsep));
                counters = _mm_sub_epi8(_mm_sub_epi8(counters, _mm_cmpeq_epi8(x2, vsep)), _mm_cmpeq_epi8(x3, vsep));
            }
            if (round == kRounds) {
                count += sum(counters);
                continue;
            }
            for (; i + 16 <= size; i += 16) {
                const __m128i x = load(i);
                const __m128i is_sep = _mm_cmpeq_epi8(x, vsep);
                const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(stops(x)));
                if (stop) {
                    const unsigned before = (stop & (0u - stop)) - 1;  // the bytes before the first stop
                    count += sum(counters) + bits16(static_cast<unsigned>(_mm_movemask_epi8(is_sep)) & before);
                    *seps += count;
                    return i + static_cast<std::size_t>(__builtin_ctz(stop));
                }
                counters = _mm_sub_epi8(counters, is_sep);
            }
            count += sum(counters);
            break;
        }
    }
#else
    (void)vector;
#endif
    for (; i < size; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '"') break;
        count += c == sep;
    }
    *seps += count;
    return i;
}

// Records of plain fields passed over in one loop, as long as each has the given number of fields
// and skip(first field) takes it (returns true). Stops, the record not consumed, at one that parse
// is left to read: it begins with a blank, a line break or a quote, holds a quote, has another
// number of fields, runs past the buffered text, or skip keeps it.
template <class Skip>
void RecordReader::skim(std::size_t fields, Skip& skip) {
    const char* const text = text_.data();
    const std::size_t size = text_.size();
    std::size_t pos = pos_, line = line_;
    while (pos < size) {
        const char c = text[pos];
        if (c == '"' || blank(c) || line_break(c)) break;
        std::size_t seps = 0;
        const std::size_t end = pos + plain_run(text + pos, size - pos, sep_, &seps);
        if (end == size || text[end] == '"' || seps + 1 != fields) break;
        std::size_t next = end + 1;
        if (text[end] == '\r') {
            if (next == size && !eof_) break;  // an LF may follow in the text not yet read
            if (next < size && text[next] == '\n') ++next;
        }
        std::size_t first = pos;
        while (first < end && text[first] != sep_) ++first;
        if (!skip(std::string_view(text + pos, first - pos))) break;
        pos = next;
        ++line;
    }
    pos_ = pos;
    line_ = line;
}

void RecordReader::keep_rest(std::function<bool(const CsvField&)> rest) { rest_ = std::move(rest); }

bool RecordReader::next(CsvRecord* record, InputError* error) {
    *error = InputError{};
    if (!started_ && !start(error)) return false;
    for (;;) {
        const Step step = parse(record, error);
        if (step == Step::kRecord) return true;
        if (step == Step::kFault) return false;  // a fault, or the end when error->fault is kNone
        if (!fill()) eof_ = true;  // a record runs into the end of the buffer: read on, then again
    }
}

bool parse_csv(std::string_view text, std::vector<CsvRecord>* records, InputError* error, char sep) noexcept {
    try {
        records->clear();
        *error = InputError{};
        RecordReader reader(text, sep);
        CsvRecord record;
        while (reader.next(&record, error)) records->push_back(record);
        return error->fault == InputFault::kNone;
    } catch (...) {  // std::bad_alloc or std::length_error: nothing else can be thrown here
        return out_of_memory(error);
    }
}

// ---------------------------------------------------------------------------------------------

NumberStatus parse_number(std::string_view text, double* value, char decimal) noexcept {
    text = trim(text);
    if (text.empty()) return NumberStatus::kEmpty;
    // from_chars takes a minus sign but no plus sign; a plus before a sign or a word is no number
    if (text[0] == '+') {
        if (text.size() == 1 || !((text[1] >= '0' && text[1] <= '9') || text[1] == '.' || text[1] == ','))
            return NumberStatus::kNotNumber;
        text.remove_prefix(1);
    }
    char copy[64];
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos) {  // a decimal comma: read as a point, in a copy
        if (decimal == '.' || text.find(',', comma + 1) != std::string_view::npos ||
            text.find('.') != std::string_view::npos || text.size() >= sizeof copy)
            return NumberStatus::kNotNumber;
        text.copy(copy, text.size());
        copy[comma] = '.';
        text = std::string_view(copy, text.size());
    } else if (decimal == ',' && text.find('.') != std::string_view::npos) {
        return NumberStatus::kNotNumber;
    }
    double x = 0.0;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, x, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range && r.ptr == end) return NumberStatus::kOutOfRange;
    if (r.ec != std::errc() || r.ptr != end) return NumberStatus::kNotNumber;
    if (!std::isfinite(x)) return NumberStatus::kNotFinite;
    *value = x;
    return NumberStatus::kOk;
}

NumberStatus parse_number(std::string_view text, float* value, char decimal) noexcept {
    // Rounded once from the decimal text, never through double (that would round twice).
    text = trim(text);
    double probe = 0.0;
    const NumberStatus s = parse_number(text, &probe, decimal);
    if (s != NumberStatus::kOk) return s;
    if (text[0] == '+') text.remove_prefix(1);
    char copy[64];
    const std::size_t comma = text.find(',');
    if (comma != std::string_view::npos) {
        text.copy(copy, text.size());
        copy[comma] = '.';
        text = std::string_view(copy, text.size());
    }
    float x = 0.0f;
    const char* end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, x, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) return NumberStatus::kOutOfRange;
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(x)) return NumberStatus::kNotNumber;
    *value = x;
    return NumberStatus::kOk;
}

bool is_number(std::string_view text) noexcept {
    float x;
    return parse_number(text, &x) == NumberStatus::kOk;
}

CellKind classify(std::string_view text, const CellReading& reading, double* value) noexcept {
    const std::string_view t = trim(text);
    for (const std::string& token : reading.missing)
        if (t == token) return CellKind::kMissing;
    return parse_number(t, value, reading.decimal) == NumberStatus::kOk ? CellKind::kNumber : CellKind::kText;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A first column 1, 2, ..., n is taken for a row number from this many rows on: in a shorter
// table a variable that counts 1, 2, 3 is as likely.
constexpr std::size_t kRowNumberRows = 10;

// The table as the records stream by.
class Builder {
public:
    Builder(const ReadOptions& options, Table* table) : options_(options), t_(*table) {}

    bool header(const CsvRecord& record, char sep, InputError* error) {
        t_.sep = sep;
        t_.header = options_.header;
        reading_ = options_.cells;
        for (const std::string& token : reading_.missing) {
            const std::string_view t = trim(token);
            if (!t.empty()) missing_begin_[static_cast<unsigned char>(t[0])] = true;
        }
        if (reading_.decimal == 0 && sep == ',') reading_.decimal = '.';
        t_.decimal = reading_.decimal;
        columns_ = record.fields.size();
        first_empty_ = options_.header && trim(record.fields[0].text).empty();
        if (options_.header) {
            bool any = false, numbers = true;
            for (std::size_t c = 0; c < columns_; ++c) {
                const std::string_view name = trim(record.fields[c].text);
                names_.emplace_back(name);
                if (name.empty()) continue;
                any = true;
                double x;
                if (parse_number(name, &x, reading_.decimal) != NumberStatus::kOk) numbers = false;
            }
            if (any && numbers)
                return fail(error, InputFault::kNumericHeader, record.line, 0,
                            "the first line holds numbers only, so it reads as data, not as names: if the file "
                            "has no header, give --no-header (the variables are then named V1, V2, ...)");
        } else {
            for (std::size_t c = 0; c < columns_; ++c) names_.push_back("V" + std::to_string(c + 1));
        }
        summaries_.resize(columns_);
        return true;
    }

    bool row(CsvRecord& record, InputError* error) {
        const std::size_t got = record.count;
        if (got != columns_)
            return fail(error, InputFault::kRaggedRow, record.line, (got < columns_ ? got : columns_) + 1,
                        "row " + std::to_string(rows_ + 1) + " has " + count_of(got, "field") + ", the header has " +
                            std::to_string(columns_));
        const std::size_t r = rows_++;
        const CellKind k0 = first_cell(record.fields[0].text, r);

        const Keep keep = decided_;
        decided_ = Keep::kSelected;
        if (keep == Keep::kNo) return true;
        bool complete = true;
        if (keep == Keep::kSelected) {
            selected_.push_back(r);
            const std::size_t bytes = (columns_ + 7) / 8;
            mask_.resize(mask_.size() + bytes, 0);
            std::uint8_t* bits = &mask_[mask_.size() - bytes];
            for (std::size_t c = 0; c < columns_; ++c) {
                double x;
                const CellKind kind = c == 0 ? k0 : classify(record.fields[c].text, reading_, &x);
                ColumnSummary& s = summaries_[c];
                if (kind == CellKind::kNumber) {
                    ++s.numbers;
                    continue;
                }
                complete = false;
                bits[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
                ++(kind == CellKind::kMissing ? s.missing : s.text);
                if (s.odd.size() < kOddCells) s.odd.push_back({r, record.line, kind, record.fields[c].text});
            }
            if (stopped_) return true;
            if (!options_.limit_complete || complete) ++counted_;
            if (counted_ > options_.keep_limit) {
                stopped_ = true;
                return true;
            }
        }
        kept_.push_back(r);
        kept_as_.push_back(keep);
        lines_.push_back(record.line);
        for (CsvField& f : record.fields) cells_.push_back(std::move(f.text));
        return true;
    }

    // A row whose fields are all there, taken when the caller keeps nothing of it (true); false
    // leaves it to row().
    bool skip(std::string_view first) {
        if (options_.keep_row(rows_, trim(first)) != Keep::kNo) return false;
        if (!first_settled() && !quick_first(first, rows_)) first_cell(first, rows_);
        ++rows_;
        return true;
    }
    // Rows may be passed to skip: the caller chooses them by position and first field.
    bool skims() const { return started_ && options_.keep_row; }
    std::size_t columns() const { return columns_; }

    // Whether the fields after the first of the next record are wanted: the row is kept.
    bool wants_rest(const CsvField& first) {
        if (!started_ || !options_.keep_row) return true;
        decided_ = options_.keep_row(rows_, trim(first.text));
        return decided_ != Keep::kNo;
    }
    void start_rows() { started_ = true; }

    // The first cell of row r: what it tells of the first column (labels when no cell is a number
    // and one is text; a row number when it holds 1..n).
    CellKind first_cell(std::string_view text, std::size_t r) {
        double first = 0.0;
        const CellKind k0 = classify(text, reading_, &first);
        if (k0 == CellKind::kNumber) first_numbers_ = true;
        if (k0 == CellKind::kText) first_text_ = true;
        if (!(k0 == CellKind::kNumber && first == static_cast<double>(r + 1))) row_numbers_ = false;
        return k0;
    }
    // Whether no first cell can change what finish() makes of the first column any more.
    bool first_settled() const { return first_empty_ || (first_numbers_ && !row_numbers_); }
    // first_cell() where its outcome is certain without reading a number (true): a cell that begins
    // with a byte no number and no missing token begins with is text; the digits of r + 1 are the
    // row number r + 1.
    bool quick_first(std::string_view text, std::size_t r) {
        std::size_t b = 0;
        while (b < text.size() && blank(text[b])) ++b;
        if (b == text.size()) return false;
        const unsigned char c = static_cast<unsigned char>(text[b]);
        if (missing_begin_[c]) return false;
        const bool digit = c >= '0' && c <= '9';
        if (!digit && c != '+' && c != '-' && c != '.' && c != ',') {
            first_text_ = true;
            row_numbers_ = false;
            return true;
        }
        if (!row_numbers_) return false;
        char digits[24];
        const std::to_chars_result d = std::to_chars(digits, digits + sizeof digits, r + 1);
        if (text != std::string_view(digits, static_cast<std::size_t>(d.ptr - digits))) return false;
        first_numbers_ = true;
        return true;
    }

    bool finish(std::size_t header_line, InputError* error) {
        if (rows_ == 0)
            return fail(error, InputFault::kHeaderOnly, header_line, 0, "the file holds a header and no data rows");
        const bool labels = first_empty_ || (first_text_ && !first_numbers_);
        const std::size_t first = labels ? 1 : 0;
        if (columns_ == first)
            return fail(error, InputFault::kNoVariables, header_line, 0, "no variables: the only column holds row labels");
        const std::size_t nvar = columns_ - first;
        Table& t = t_;
        t.has_labels = labels;
        if (labels) t.label_header = names_[0];
        t.names.assign(names_.begin() + static_cast<std::ptrdiff_t>(first), names_.end());
        if (!options_.header)
            for (std::size_t v = 0; v < nvar; ++v) t.names[v] = "V" + std::to_string(v + 1);
        t.rows = rows_;
        t.row_numbers = !labels && row_numbers_ && rows_ >= kRowNumberRows;
        t.kept = std::move(kept_);
        t.kept_as = std::move(kept_as_);
        t.lines = std::move(lines_);
        t.selected = std::move(selected_);
        t.columns.assign(summaries_.begin() + static_cast<std::ptrdiff_t>(first), summaries_.end());
        if (!labels) {
            t.cells = std::move(cells_);
            t.not_number = std::move(mask_);
            return true;
        }
        // drop the label column from the cells and the masks
        t.labels.reserve(t.kept.size());
        t.cells.reserve(t.kept.size() * nvar);
        for (std::size_t i = 0; i < t.kept.size(); ++i) {
            t.labels.emplace_back(trim(cells_[i * columns_]));
            for (std::size_t c = 1; c < columns_; ++c) t.cells.push_back(std::move(cells_[i * columns_ + c]));
        }
        std::vector<std::string>().swap(cells_);
        const std::size_t in = (columns_ + 7) / 8, out = t.mask_bytes();
        t.not_number.assign(t.selected.size() * out, 0);
        for (std::size_t s = 0; s < t.selected.size(); ++s)
            for (std::size_t v = 0; v < nvar; ++v)
                if (mask_[s * in + (v + 1) / 8] >> ((v + 1) % 8) & 1)
                    t.not_number[s * out + v / 8] |= static_cast<std::uint8_t>(1u << (v % 8));
        return true;
    }

private:
    const ReadOptions& options_;
    Table& t_;
    CellReading reading_;
    std::size_t columns_ = 0, rows_ = 0, counted_ = 0;
    bool first_empty_ = false, first_numbers_ = false, first_text_ = false, row_numbers_ = true, stopped_ = false;
    bool started_ = false;
    Keep decided_ = Keep::kSelected;
    bool missing_begin_[256] = {};  // bytes a missing token begins with, after its blanks
    std::vector<std::string> names_;
    std::vector<ColumnSummary> summaries_;
    std::vector<std::size_t> kept_, lines_, selected_;
    std::vector<Keep> kept_as_;
    std::vector<std::string> cells_;  // every column, the label column included
    std::vector<std::uint8_t> mask_;
};

}  // namespace

bool read_table(RecordReader& reader, const ReadOptions& options, Table* table, InputError* error) noexcept {
    try {
        *error = InputError{};
        Table t;
        Builder builder(options, &t);
        CsvRecord record;
        if (!reader.next(&record, error)) {
            if (error->fault != InputFault::kNone) return false;
            return fail(error, InputFault::kEmpty, 0, 0, "the file is empty: no header and no data");
        }
        const std::size_t header_line = record.line;
        if (!builder.header(record, reader.separator(), error)) return false;
        builder.start_rows();
        if (!options.header) {
            if (options.keep_row) builder.wants_rest(record.fields[0]);
            if (!builder.row(record, error)) return false;
        }
        reader.keep_rest([&builder](const CsvField& first) { return builder.wants_rest(first); });
        auto skip = [&builder](std::string_view first) { return builder.skip(first); };
        for (;;) {
            if (builder.skims()) reader.skim(builder.columns(), skip);
            if (!reader.next(&record, error)) break;
            if (!builder.row(record, error)) return false;
        }
        if (error->fault != InputFault::kNone) return false;
        if (!builder.finish(header_line, error)) return false;
        *table = std::move(t);
        return true;
    } catch (const ReadFailure&) {
        return fail(error, InputFault::kUnreadable, 0, 0, "the input cannot be read");
    } catch (...) {
        return out_of_memory(error);
    }
}

bool read_table(std::string_view text, const ReadOptions& options, Table* table, InputError* error) noexcept {
    try {
        RecordReader reader(text, options.sep);
        return read_table(reader, options, table, error);
    } catch (...) {
        return out_of_memory(error);
    }
}

}  // namespace torvex_tool
