// The table reader of torvex-pca: records and fields under each separator, faults with their line
// and field, the table built from the records (label column, names, cells, the rows kept and the
// summary of the others), reading in chunks (on the calling thread and ahead on a thread of its
// own), and the reading of numbers and missing values.
#include "csv.h"
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <unistd.h>
#endif

using namespace torvex_tool;

namespace {

// A source that hands out text from `at` on, at most `chunk` bytes a read.
auto chunks_of(const std::string& text, std::size_t chunk, std::size_t& at) {
    return [&text, chunk, &at](char* buf, std::size_t size, bool*) {
        const std::size_t n = std::min({size, chunk, text.size() - at});
        text.copy(buf, n, at);
        at += n;
        return n;
    };
}

using Fields = std::vector<std::string>;

struct Split {
    const char* name;
    std::string text;
    std::vector<Fields> records;
    std::vector<std::size_t> lines;  // line on which each record begins
};

const Split kSplits[] = {
    {"empty text", "", {}, {}},
    {"byte order mark only", "\xEF\xBB\xBF", {}, {}},
    {"one field, no line break", "a", {{"a"}}, {1}},
    {"LF", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
    {"CRLF", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
    {"CR alone", "a,b\r1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
    {"no final line break", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
    {"byte order mark skipped", "\xEF\xBB\xBFx,y\n", {{"x", "y"}}, {1}},
    {"empty fields", ",,\n", {{"", "", ""}}, {1}},
    {"blank line skipped", "a\n\nb\n", {{"a"}, {"b"}}, {1, 3}},
    {"line of blanks and tabs skipped", "a\n \t \r\nb\n", {{"a"}, {"b"}}, {1, 3}},
    {"final line breaks give no record", "a\n\n\n", {{"a"}}, {1}},
    {"blanks before a value are kept", "a\n 1\n", {{"a"}, {" 1"}}, {1, 2}},
    {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, {1}},
    {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}},
    {"quoted empty", "\"\",x\n", {{"", "x"}}, {1}},
    {"quoted LF counts a line", "\"a\nb\",c\nd,e\n", {{"a\nb", "c"}, {"d", "e"}}, {1, 3}},
    {"quoted CRLF kept, one line", "\"a\r\nb\"\r\nd\r\n", {{"a\r\nb"}, {"d"}}, {1, 3}},
    {"blanks kept", " a , b \n", {{" a ", " b "}}, {1}},
    {"trailing comma gives an empty field", "a,\n", {{"a", ""}}, {1}},
    {"NUL byte is data", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}, {1}},
};

// Separators: given, or found from the first line (and a "sep=" line).
const Split kSeparated[] = {
    {"semicolon found", "a;b\n1,5;2\n", {{"a", "b"}, {"1,5", "2"}}, {1, 2}},
    {"tab found", "a\tb\n1\t2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
    {"comma when no separator occurs", "a\n1\n", {{"a"}, {"1"}}, {1, 2}},
    {"semicolon over commas", "a,x;b,y\n1;2\n", {{"a,x", "b,y"}, {"1", "2"}}, {1, 2}},
    {"tab over semicolons", "a;x\tb\n1\t2\n", {{"a;x", "b"}, {"1", "2"}}, {1, 2}},
    {"quoted separators do not count", "\"a;b;c\",d\n1,2\n", {{"a;b;c", "d"}, {"1", "2"}}, {1, 2}},
    {"decimal commas beside semicolons", "1,5;2,5\n", {{"1,5", "2,5"}}, {1}},
    {"sep= line sets it", "sep=;\na;b\n1;2\n", {{"a", "b"}, {"1", "2"}}, {2, 3}},
    {"sep= line after a byte order mark", "\xEF\xBB\xBFsep=,\r\na;b,c\r\n", {{"a;b", "c"}}, {2}},
};

void expect_records(const Split& row, char sep) {
    std::vector<CsvRecord> records;
    InputError error;
    ASSERT_TRUE(parse_csv(row.text, &records, &error, sep)) << error.message;
    EXPECT_EQ(error.fault, InputFault::kNone);
    ASSERT_EQ(records.size(), row.records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
        Fields got;
        for (const CsvField& f : records[r].fields) got.push_back(f.text);
        EXPECT_EQ(got, row.records[r]) << "record " << r;
        EXPECT_EQ(records[r].line, row.lines[r]) << "record " << r;
    }
}

TEST(ParseCsv, FindsTheSeparator) {
    for (const Split& row : kSeparated) {
        SCOPED_TRACE(row.name);
        expect_records(row, 0);
    }
}

// A text read from a source in chunks of every size gives the records of the text read whole.
TEST(ParseCsv, ChunksGiveTheSameRecords) {
  for (const std::string& text :
       {std::string("\xEF\xBB\xBFsep=;\r\n\"a;\"\"b\";c\r\n\r\n\"x\r\ny\";2\r\n  \r\n3;\"4\"\r5;6\n\"7\";\"\"\n"),
        // the separator is found on the first line outside quotes, beyond a quoted line break
        std::string("\"a\r\n,b\";c\n1;2\n3;4\n5;6\n7;8\n"),
        // the encoding from the first four bytes, however short the first line
        std::string("\0\n\0x\n", 5)}) {
    SCOPED_TRACE(text);
    std::vector<CsvRecord> whole;
    InputError error;
    const bool ok = parse_csv(text, &whole, &error, 0);
    const InputFault fault = error.fault;
    EXPECT_EQ(ok, text[0] != '\0');
    if (ok) {
        EXPECT_EQ(whole.size(), 5u);
        EXPECT_EQ(whole[0].fields.size(), 2u);
    }
    for (std::size_t chunk = 1; chunk <= text.size(); ++chunk)
      for (const bool ahead : {false, true}) {  // read on this thread, or ahead on one of its own
        SCOPED_TRACE("chunk " + std::to_string(chunk) + (ahead ? ", read ahead" : ""));
        std::size_t at = 0;
        ReadAhead input(chunks_of(text, chunk, at), ahead, chunk);
        RecordReader reader([&input](char* buf, std::size_t size, bool* failed) { return input.read(buf, size, failed); },
                            0);
        CsvRecord record;
        std::size_t r = 0;
        while (reader.next(&record, &error)) {
            ASSERT_LT(r, whole.size());
            EXPECT_EQ(record.line, whole[r].line);
            ASSERT_EQ(record.fields.size(), whole[r].fields.size());
            for (std::size_t f = 0; f < record.fields.size(); ++f) EXPECT_EQ(record.fields[f].text, whole[r].fields[f].text);
            ++r;
        }
        EXPECT_EQ(error.fault, fault);
        EXPECT_EQ(r, whole.size());
    }
  }
}

TEST(ParseCsv, SplitsRecordsAndFields) {
    for (const Split& row : kSplits) {
        SCOPED_TRACE(row.name);
        expect_records(row, ',');
    }
}

TEST(ParseCsv, MarksQuotedFields) {
    std::vector<CsvRecord> records;
    InputError error;
    ASSERT_TRUE(parse_csv("\"\",,\"x\"\n", &records, &error));
    ASSERT_EQ(records.size(), 1u);
    ASSERT_EQ(records[0].fields.size(), 3u);
    EXPECT_TRUE(records[0].fields[0].quoted);
    EXPECT_FALSE(records[0].fields[1].quoted);
    EXPECT_TRUE(records[0].fields[2].quoted);
}

struct Fault {
    const char* name;
    std::string text;
    InputFault fault;
    std::size_t line, field;
};

const Fault kCsvFaults[] = {
    {"quote never closed", "a,b\n1,\"2\n3,4\n", InputFault::kUnbalancedQuote, 2, 2},
    {"quote opened on the last byte", "a,\"", InputFault::kUnbalancedQuote, 1, 2},
    {"line counted past an earlier quoted break", "\"x\ny\",b\n1,\"2", InputFault::kUnbalancedQuote, 3, 2},
    {"text after a closing quote", "a,\"b\"c\n", InputFault::kTextAfterQuote, 1, 2},
    {"blank after a closing quote", "\"a\" ,b\n", InputFault::kTextAfterQuote, 1, 1},
    {"quote inside a field", "a,b\n1,2\"3\n", InputFault::kQuoteInField, 2, 2},
    {"quote after a blank", "a, \"b\"\n", InputFault::kQuoteInField, 1, 2},
};

TEST(ParseCsv, ReportsFaultWithLineAndField) {
    for (const Fault& row : kCsvFaults) {
        SCOPED_TRACE(row.name);
        std::vector<CsvRecord> records;
        InputError error;
        EXPECT_FALSE(parse_csv(row.text, &records, &error));
        EXPECT_EQ(error.fault, row.fault);
        EXPECT_EQ(error.line, row.line);
        EXPECT_EQ(error.field, row.field);
        EXPECT_FALSE(error.message.empty());
        EXPECT_EQ(error.message.find('\n'), std::string::npos);
    }
}

const Fault kTableFaults[] = {
    {"empty", "", InputFault::kEmpty, 0, 0},
    {"line breaks only", "\n\r\n\n", InputFault::kEmpty, 0, 0},
    {"header only", "a,b\n", InputFault::kHeaderOnly, 1, 0},
    {"header only, blank lines after", "a,b\n\n\n", InputFault::kHeaderOnly, 1, 0},
    {"header after blank lines, no rows", "\n\na,b\n", InputFault::kHeaderOnly, 3, 0},
    {"header of numbers", "1,2\n3,4\n", InputFault::kNumericHeader, 1, 0},
    {"header of numbers and an empty corner", ",1.5,2\nA,3,4\n", InputFault::kNumericHeader, 1, 0},
    {"UTF-16LE with its mark", std::string("\xFF\xFE" "a\0,\0b\0", 8), InputFault::kEncoding, 0, 0},
    {"UTF-16BE with its mark", std::string("\xFE\xFF\0a\0,", 6), InputFault::kEncoding, 0, 0},
    {"UTF-16LE without a mark", std::string("a\0,\0b\0", 6), InputFault::kEncoding, 0, 0},
    {"row too short", "a,b,c\n1,2,3\n4,5\n", InputFault::kRaggedRow, 3, 3},
    {"row too long", "a,b\n1,2,3\n", InputFault::kRaggedRow, 2, 3},
    {"ragged row after a quoted break", "a,b\n\"1\n\",2\n3\n", InputFault::kRaggedRow, 4, 2},
    {"labels only", ",\nx\ny\n", InputFault::kRaggedRow, 2, 2},
    {"one label column", "\"\"\nx\ny\n", InputFault::kNoVariables, 1, 0},
    {"one text column", "name\nx\ny\n", InputFault::kNoVariables, 1, 0},
    {"syntax fault passes through", "a\n\"1\n", InputFault::kUnbalancedQuote, 2, 1},
};

TEST(ReadTable, ReportsFaultWithLineAndField) {
    for (const Fault& row : kTableFaults) {
        SCOPED_TRACE(row.name);
        Table table;
        InputError error;
        EXPECT_FALSE(read_table(row.text, &table, &error));
        EXPECT_EQ(error.fault, row.fault);
        EXPECT_EQ(error.line, row.line);
        EXPECT_EQ(error.field, row.field);
        EXPECT_FALSE(error.message.empty());
    }
}

struct Shape {
    const char* name;
    std::string text;
    bool header;
    bool has_labels;
    Fields names;
    Fields labels;
    Fields cells;  // row by row
    std::vector<std::size_t> lines;
    bool row_numbers;
};

const Shape kShapes[] = {
    {"empty first header: labels", "\"\",x,y\nA,1,2\nB,3,4\n", true, true, {"x", "y"}, {"A", "B"}, {"1", "2", "3", "4"}, {2, 3}, false},
    {"empty first header over numbers: labels", ",x\n1,5\n2,6\n", true, true, {"x"}, {"1", "2"}, {"5", "6"}, {2, 3}, false},
    {"named text column: labels", "state,x\nA,1\nB,2\n", true, true, {"x"}, {"A", "B"}, {"1", "2"}, {2, 3}, false},
    {"missing labels still labels", "state,x\nA,1\nNA,2\n", true, true, {"x"}, {"A", "NA"}, {"1", "2"}, {2, 3}, false},
    {"named number column: a variable", "a,b\n1,2\n3,4\n", true, false, {"a", "b"}, {}, {"1", "2", "3", "4"}, {2, 3}, false},
    {"one number makes it a variable", "a,b\nx,2\n3,4\n", true, false, {"a", "b"}, {}, {"x", "2", "3", "4"}, {2, 3}, false},
    {"empty cells alone: a variable", "a,b\n,2\n,4\n", true, false, {"a", "b"}, {}, {"", "2", "", "4"}, {2, 3}, false},
    {"quoted numbers are numbers", "a,b\n\"1\",2\n", true, false, {"a", "b"}, {}, {"1", "2"}, {2}, false},
    {"empty variable header kept", ",x,\nA,1,2\n", true, true, {"x", ""}, {"A"}, {"1", "2"}, {2}, false},
    {"names and labels trimmed", " , a ,b \n  A ,1,2\n", true, true, {"a", "b"}, {"A"}, {"1", "2"}, {2}, false},
    {"multi-line label", ",x\n\"New\nYork\",1\nB,2\n", true, true, {"x"}, {"New\nYork", "B"}, {"1", "2"}, {2, 4}, false},
    {"blank lines between rows skipped", "a,b\n1,2\n\n \n3,4\n\n", true, false, {"a", "b"}, {}, {"1", "2", "3", "4"}, {2, 5}, false},
    {"no header: V1, V2", "1,2\n3,4\n", false, false, {"V1", "V2"}, {}, {"1", "2", "3", "4"}, {1, 2}, false},
    {"no header, text first column: labels", "A;1,5\nB;2\n", false, true, {"V1"}, {"A", "B"}, {"1,5", "2"}, {1, 2}, false},
    {"first column 1..10: a row number", "id,x\n1,5\n2,6\n3,4\n4,4\n5,4\n6,4\n7,4\n8,4\n9,4\n10,4\n", true, false,
     {"id", "x"}, {}, {"1", "5", "2", "6", "3", "4", "4", "4", "5", "4", "6", "4", "7", "4", "8", "4", "9", "4", "10", "4"},
     {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, true},
    {"1..9: too short to tell", "id,x\n1,5\n2,6\n3,4\n4,4\n5,4\n6,4\n7,4\n8,4\n9,4\n", true, false, {"id", "x"}, {},
     {"1", "5", "2", "6", "3", "4", "4", "4", "5", "4", "6", "4", "7", "4", "8", "4", "9", "4"}, {2, 3, 4, 5, 6, 7, 8, 9, 10}, false},
    {"1..10 but one: not a row number", "id,x\n1,5\n2,6\n3,4\n4,4\n5,4\n6,4\n7,4\n8,4\n9,4\n11,4\n", true, false,
     {"id", "x"}, {}, {"1", "5", "2", "6", "3", "4", "4", "4", "5", "4", "6", "4", "7", "4", "8", "4", "9", "4", "11", "4"},
     {2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
};

TEST(ReadTable, BuildsNamesLabelsAndCells) {
    for (const Shape& row : kShapes) {
        SCOPED_TRACE(row.name);
        Table t;
        InputError error;
        ReadOptions options;
        options.header = row.header;
        ASSERT_TRUE(read_table(row.text, options, &t, &error)) << error.message;
        EXPECT_EQ(t.has_labels, row.has_labels);
        EXPECT_EQ(t.names, row.names);
        EXPECT_EQ(t.labels, row.labels);
        EXPECT_EQ(t.cells, row.cells);
        EXPECT_EQ(t.lines, row.lines);
        EXPECT_EQ(t.rows, row.lines.size());
        EXPECT_EQ(t.row_numbers, row.row_numbers);
        EXPECT_EQ(t.field_of(0), row.has_labels ? 2u : 1u);
    }
}

// Rows the caller does not keep are counted and summarised, never stored; past the limit, rows are
// summarised only.
TEST(ReadTable, KeepsOnlyTheRowsAskedFor) {
    const std::string text = ",x,y\nA,1,2\nB,NA,4\nC,5,text\nD,7,8\nE,,9\nF,10,11\n";
    ReadOptions options;
    options.keep_row = [](std::size_t r, std::string_view first) {
        return r == 5 ? Keep::kAside : (r % 2 == 1 || first == "A") ? Keep::kSelected : Keep::kNo;
    };
    options.keep_limit = 2;  // A and B are kept, D is past the limit
    Table t;
    InputError error;
    ASSERT_TRUE(read_table(text, options, &t, &error)) << error.message;
    EXPECT_EQ(t.rows, 6u);
    EXPECT_EQ(t.kept, (std::vector<std::size_t>{0, 1, 5}));
    EXPECT_EQ(t.kept_as, (std::vector<Keep>{Keep::kSelected, Keep::kSelected, Keep::kAside}));
    EXPECT_EQ(t.labels, (Fields{"A", "B", "F"}));
    EXPECT_EQ(t.cells, (Fields{"1", "2", "NA", "4", "10", "11"}));
    EXPECT_EQ(t.selected, (std::vector<std::size_t>{0, 1, 3}));
    // which selected cells are numbers, past the limit too
    const bool numbers[3][2] = {{true, true}, {false, true}, {true, true}};
    for (std::size_t s = 0; s < 3; ++s)
        for (std::size_t v = 0; v < 2; ++v) EXPECT_EQ(t.is_number_at(s, v), numbers[s][v]) << s << "," << v;
    ASSERT_EQ(t.columns.size(), 2u);
    EXPECT_EQ(t.columns[0].numbers, 2u);
    EXPECT_EQ(t.columns[0].missing, 1u);
    EXPECT_EQ(t.columns[0].text, 0u);  // "text" in row C is never selected
    ASSERT_EQ(t.columns[0].odd.size(), 1u);
    EXPECT_EQ(t.columns[0].odd[0].line, 3u);
    EXPECT_EQ(t.columns[0].odd[0].kind, CellKind::kMissing);
}

// The run before a line break or quote, and its separators: the vector path (where the build has
// one) and the byte loop agree with a plain count, for a stop at every place of the first blocks,
// without a stop, and over runs long enough to fill the vector path's byte counters many times.
TEST(PlainRun, VectorAndByteLoopAgree) {
    std::vector<std::string> texts;
    std::uint32_t state = 12345;
    auto random = [&state]() { return state = state * 1664525u + 1013904223u; };
    for (const char stop : {'\r', '\n', '"'})
        for (std::size_t at = 0; at <= 200; ++at) {
            std::string t(230, 'x');
            for (char& c : t)
                if (random() % 4 == 0) c = ';';
            t[at] = stop;
            texts.push_back(t);
            texts.push_back(t.substr(0, at));  // the end of the text stops the run
        }
    texts.push_back(std::string(20000, ';') + "\n;;");
    std::string mixed;
    for (std::size_t i = 0; i < 70000; ++i) mixed += i % 3 ? 'a' : ';';
    texts.push_back(mixed + "\"");
    texts.push_back(mixed);
    for (const std::string& t : texts) {
        std::size_t end = 0, seps = 0;
        while (end < t.size() && t[end] != '\r' && t[end] != '\n' && t[end] != '"') seps += t[end++] == ';';
        std::size_t vector_seps = 7, loop_seps = 7;  // added to, not set
        EXPECT_EQ(plain_run(t.data(), t.size(), ';', &vector_seps), end) << t.size();
        EXPECT_EQ(plain_run(t.data(), t.size(), ';', &loop_seps, false), end) << t.size();
        EXPECT_EQ(vector_seps, 7 + seps) << t.size();
        EXPECT_EQ(loop_seps, 7 + seps) << t.size();
    }
}

// A row nobody keeps is passed over in a loop of its own: the table, the rows kept and every fault
// are those of the text read with every row kept, whether read whole or in chunks.
TEST(ReadTable, RowsPassedOverReadAsKeptOnes) {
    const std::string twenty = [] {
        std::string t = "n,x\n";
        for (int r = 1; r <= 20; ++r) t += std::to_string(r) + "," + std::to_string(r % 7) + "\n";
        return t;
    }();
    const std::string texts[] = {
        ",x,y\r\nA,1,2\r\nB,3,4\r\n\r\nC,5,6\rD,7,8\r\n",  // CRLF, a blank line, a CR alone
        ",x,y\nA,1,2\n  \nB,\"3\",4\n\"C\",5,6\n D ,7,8\n",      // quotes and blanks in rows passed over
        "id,x\nA,1\nB,2\n7,3\nC,4\n",                       // a number under labels: no label column
        "id,x\nA,1\nNA,2\n.,3\nC,4\n",                      // missing first cells
        "id,x\nA,1\n1st,2\n-b,3\n+,4\n",                     // labels that begin like numbers
        twenty,                                                // a row number
        twenty + "x,1\n",                                     // not a row number after all
        ",x\nA,1\nB,1,2\nC,3\n",                              // a ragged row passed over
        ",x\nA,1\nB,1\"2\nC,3\n",                             // a quote inside a field passed over
        ",x\nA,1\nB,\"1\n",                                    // an unbalanced quote
        ",x\nA,1\nB,2\r",                                      // a CR at the very end
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Table all;
        InputError all_error;
        const bool ok = read_table(text, &all, &all_error);
        ReadOptions options;
        options.keep_row = [](std::size_t r, std::string_view) { return r == 1 ? Keep::kSelected : Keep::kNo; };
        for (std::size_t chunk = 0; chunk <= text.size(); ++chunk)  // 0: the text whole
          for (const bool ahead : {false, true}) {  // read on this thread, or ahead on one of its own
            SCOPED_TRACE("chunk " + std::to_string(chunk) + (ahead ? ", read ahead" : ""));
            std::size_t at = 0;
            ReadAhead input(chunks_of(text, chunk, at), ahead && chunk > 0, chunk);
            RecordReader chunks(
                [&input](char* buf, std::size_t size, bool* failed) { return input.read(buf, size, failed); }, 0);
            RecordReader whole(text, 0);
            Table t;
            InputError error;
            EXPECT_EQ(read_table(chunk ? chunks : whole, options, &t, &error), ok);
            EXPECT_EQ(error.fault, all_error.fault);
            EXPECT_EQ(error.line, all_error.line);
            EXPECT_EQ(error.field, all_error.field);
            EXPECT_EQ(error.message, all_error.message);
            if (!ok) continue;
            EXPECT_EQ(t.rows, all.rows);
            EXPECT_EQ(t.has_labels, all.has_labels);
            EXPECT_EQ(t.row_numbers, all.row_numbers);
            EXPECT_EQ(t.names, all.names);
            ASSERT_EQ(t.kept, (std::vector<std::size_t>{1}));
            EXPECT_EQ(t.lines[0], all.lines[1]);
            for (std::size_t v = 0; v < t.variables(); ++v) EXPECT_EQ(t.cell(0, v), all.cell(1, v));
        }
    }
}

std::uint32_t bits(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

struct Number {
    const char* text;
    NumberStatus status;
    float value;  // when kOk; compared bit for bit
};

const Number kNumbers[] = {
    {"13.2", NumberStatus::kOk, 13.2f},
    {"-0.5", NumberStatus::kOk, -0.5f},
    {"+7", NumberStatus::kOk, 7.0f},
    {"+.25", NumberStatus::kOk, 0.25f},
    {".25", NumberStatus::kOk, 0.25f},
    {"5.", NumberStatus::kOk, 5.0f},
    {"1e-3", NumberStatus::kOk, 1e-3f},
    {"2E+2", NumberStatus::kOk, 200.0f},
    {" \t42 ", NumberStatus::kOk, 42.0f},
    {"-0", NumberStatus::kOk, -0.0f},
    {"0e-999", NumberStatus::kOk, 0.0f},
    {"3.4028235e38", NumberStatus::kOk, 3.4028235e38f},
    {"1e-45", NumberStatus::kOk, 1e-45f},                // the smallest subnormal
    // just above the midpoint of 1 and the next float: through double it would tie down to 1
    {"1.00000005960464477539062500001", NumberStatus::kOk, 1.00000011920928955078125f},
    {"16777217", NumberStatus::kOk, 16777216.0f},         // ties to even, rounded once
    {"", NumberStatus::kEmpty, 0},
    {"  ", NumberStatus::kEmpty, 0},
    {"abc", NumberStatus::kNotNumber, 0},
    {"NA", NumberStatus::kNotNumber, 0},
    {"1,5", NumberStatus::kNotNumber, 0},
    {"1 5", NumberStatus::kNotNumber, 0},
    {"1e", NumberStatus::kNotNumber, 0},
    {"0x10", NumberStatus::kNotNumber, 0},
    {"+", NumberStatus::kNotNumber, 0},
    {"+-5", NumberStatus::kNotNumber, 0},
    {"++5", NumberStatus::kNotNumber, 0},
    {"+inf", NumberStatus::kNotNumber, 0},
    {"12abc", NumberStatus::kNotNumber, 0},
    {"nan", NumberStatus::kNotFinite, 0},
    {"-inf", NumberStatus::kNotFinite, 0},
    {"Infinity", NumberStatus::kNotFinite, 0},
    {"1e39", NumberStatus::kOutOfRange, 0},
    {"-3.5e38", NumberStatus::kOutOfRange, 0},
    {"1e-50", NumberStatus::kOutOfRange, 0},
};

struct Decimal {
    const char* text;
    char decimal;
    NumberStatus status;
    double value;
};

const Decimal kDecimals[] = {
    {"1,5", 0, NumberStatus::kOk, 1.5},
    {"1.5", 0, NumberStatus::kOk, 1.5},
    {"-0,25e2", 0, NumberStatus::kOk, -25.0},
    {"+,5", 0, NumberStatus::kOk, 0.5},
    {"1,5", ',', NumberStatus::kOk, 1.5},
    {"1.5", ',', NumberStatus::kNotNumber, 0},
    {"1,5", '.', NumberStatus::kNotNumber, 0},
    {"1.000,5", 0, NumberStatus::kNotNumber, 0},
    {"1,000,5", 0, NumberStatus::kNotNumber, 0},
    {"1700000000", '.', NumberStatus::kOk, 1700000000.0},
    {"1e-46", '.', NumberStatus::kOk, 1e-46},
    {"1e39", '.', NumberStatus::kOk, 1e39},
    {"1e400", '.', NumberStatus::kOutOfRange, 0},
};

TEST(ParseNumber, ReadsDecimalCommasInDouble) {
    for (const Decimal& row : kDecimals) {
        SCOPED_TRACE(std::string(row.text) + " decimal " + (row.decimal ? std::string(1, row.decimal) : "either"));
        double x = 12345.0;
        EXPECT_EQ(parse_number(row.text, &x, row.decimal), row.status);
        EXPECT_EQ(x, row.status == NumberStatus::kOk ? row.value : 12345.0);
    }
}

struct Classified {
    const char* text;
    CellKind kind;
};

const Classified kDefaultTokens[] = {
    {"", CellKind::kMissing}, {"  ", CellKind::kMissing}, {"NA", CellKind::kMissing}, {" NaN ", CellKind::kMissing},
    {"N/A", CellKind::kMissing}, {".", CellKind::kMissing}, {"-", CellKind::kMissing}, {"na", CellKind::kText},
    {"nan", CellKind::kText}, {"--", CellKind::kText}, {"3", CellKind::kNumber}, {"-3", CellKind::kNumber},
};

TEST(Classify, MissingTokensNumbersAndText) {
    const CellReading reading;
    for (const Classified& row : kDefaultTokens) {
        SCOPED_TRACE(row.text);
        double x;
        EXPECT_EQ(classify(row.text, reading, &x), row.kind);
    }
    CellReading custom;
    custom.missing = {"", "?"};
    double x;
    EXPECT_EQ(classify("?", custom, &x), CellKind::kMissing);
    EXPECT_EQ(classify("NA", custom, &x), CellKind::kText);
}

TEST(ParseNumber, ReadsDecimalsRoundedOnce) {
    for (const Number& row : kNumbers) {
        SCOPED_TRACE(row.text);
        float x = 12345.0f;
        EXPECT_EQ(parse_number(row.text, &x), row.status);
        const float want = row.status == NumberStatus::kOk ? row.value : 12345.0f;  // untouched on failure
        EXPECT_EQ(bits(x), bits(want));
        EXPECT_EQ(is_number(row.text), row.status == NumberStatus::kOk);
    }
}

// A table read (or its fault) as another read gave it.
void expect_same_read(bool ok, const Table& t, const InputError& e, bool ok0, const Table& t0, const InputError& e0) {
    EXPECT_EQ(ok, ok0);
    EXPECT_EQ(e.fault, e0.fault);
    EXPECT_EQ(e.line, e0.line);
    EXPECT_EQ(e.field, e0.field);
    EXPECT_EQ(e.message, e0.message);
    EXPECT_EQ(t.names, t0.names);
    EXPECT_EQ(t.rows, t0.rows);
    EXPECT_EQ(t.kept, t0.kept);
    EXPECT_EQ(t.lines, t0.lines);
    EXPECT_EQ(t.labels, t0.labels);
    EXPECT_EQ(t.cells, t0.cells);
    EXPECT_EQ(t.not_number, t0.not_number);
}

// The table of an open stream, read as torvex-pca reads it: unbuffered, ahead on a thread of its
// own when it is a regular file; *ahead tells whether it was.
bool read_stream(std::FILE* f, std::size_t block, const ReadOptions& options, Table* t, InputError* e, bool* ahead) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    int err = 0;
    ReadAhead input(file_bytes(f, &err), regular_file(f), block);
    *ahead = input.ahead();
    RecordReader reader([&input](char* buf, std::size_t size, bool* failed) { return input.read(buf, size, failed); },
                        options.sep);
    return read_table(reader, options, t, e);
}

// A regular file is read ahead on a thread of its own, in blocks of any size, and gives the table
// or the fault of the same bytes from a pipe, read on the calling thread. A fault met early stops
// the thread while it waits for a free block, the rest of the file unread.
TEST(ReadAhead, RegularFileReadsAsAPipe) {
    std::string rows;  // enough to fill the small blocks many times over
    for (int r = 0; r < 2000; ++r) rows += "r" + std::to_string(r) + "," + std::to_string(r % 13) + ",2\n";
    const std::string texts[] = {
        "\xEF\xBB\xBFsep=;\r\n;x;y\r\nA;\"1\r\n2\";3\r\n\r\nB;4;5\rC;6;7\n",  // records across every boundary
        ",x,y\nA,1,2\n" + rows,
        ",x,y\nA,1\n" + rows,  // a ragged row on line 3
        rows + "r,\"1,2\n",    // an unbalanced quote at the very end
        "",
    };
    ReadOptions options;
    options.keep_row = [](std::size_t r, std::string_view) { return r % 3 ? Keep::kNo : Keep::kSelected; };
    const std::string path = testing::TempDir() + "read_ahead_test.csv";
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        Table t0;
        InputError e0;
        bool ok0 = false, ahead = true;
#if defined(_WIN32)
        ok0 = read_table(text, options, &t0, &e0);
#else
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        for (std::size_t at = 0; at < text.size();) {  // the texts fit in a pipe's buffer
            const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<std::size_t>(n);
        }
        close(fds[1]);
        std::FILE* p = fdopen(fds[0], "rb");
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(regular_file(p));
        ok0 = read_stream(p, kReadAheadBlock, options, &t0, &e0, &ahead);
        EXPECT_FALSE(ahead);
        std::fclose(p);
#endif
        std::FILE* w = std::fopen(path.c_str(), "wb");
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), w), text.size());
        ASSERT_EQ(std::fclose(w), 0);
        for (const std::size_t block : {std::size_t{1}, std::size_t{5}, std::size_t{64}, kReadAheadBlock}) {
            SCOPED_TRACE("block " + std::to_string(block));
            std::FILE* f = std::fopen(path.c_str(), "rb");
            ASSERT_NE(f, nullptr);
            EXPECT_TRUE(regular_file(f));
            Table t;
            InputError e;
            const bool ok = read_stream(f, block, options, &t, &e, &ahead);
            EXPECT_EQ(ahead, TORVEX_TOOL_THREADS == 1);
            std::fclose(f);
            expect_same_read(ok, t, e, ok0, t0, e0);
        }
    }
    std::remove(path.c_str());
}

// A source that fails after some bytes: read ahead, the caller meets the failure where its own
// reads would, after every byte before it, and a fault in those bytes comes first.
TEST(ReadAhead, FailureComesAfterTheBytesBeforeIt) {
    const std::string text = ",x,y\nA,1,2\nB,3,4\nC,5\n";  // a ragged row ends the text
    for (std::size_t good = 0; good <= text.size(); ++good)
        for (const bool ahead : {false, true}) {
            SCOPED_TRACE(std::to_string(good) + " bytes" + (ahead ? ", read ahead" : ""));
            std::size_t at = 0;
            ReadAhead input(
                [&](char* buf, std::size_t size, bool* failed) {
                    const std::size_t n = std::min({size, std::size_t{3}, good - at});
                    text.copy(buf, n, at);
                    at += n;
                    *failed = n == 0;
                    return n;
                },
                ahead, 3);
            RecordReader reader([&input](char* buf, std::size_t size, bool* failed) { return input.read(buf, size, failed); },
                                0);
            Table t;
            InputError e;
            EXPECT_FALSE(read_table(reader, ReadOptions{}, &t, &e));
            // the last row is whole, and found ragged, only when every byte came before the failure
            EXPECT_EQ(e.fault, good == text.size() ? InputFault::kRaggedRow : InputFault::kUnreadable);
            EXPECT_EQ(e.line, good == text.size() ? 4u : 0u);
        }
}

}  // namespace
