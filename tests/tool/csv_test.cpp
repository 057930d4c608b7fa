// The CSV reader of torvex-pca: records and fields, faults with their line and field, the table
// built from the records (label column, names, cells), and the reading of numbers.
#include "csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace torvex_tool;

namespace {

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
    {"blank line is one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
    {"two final line breaks give one empty record", "a\n\n", {{"a"}, {""}}, {1, 2}},
    {"quoted comma", "\"a,b\",c\n", {{"a,b", "c"}}, {1}},
    {"doubled quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}},
    {"quoted empty", "\"\",x\n", {{"", "x"}}, {1}},
    {"quoted LF counts a line", "\"a\nb\",c\nd,e\n", {{"a\nb", "c"}, {"d", "e"}}, {1, 3}},
    {"quoted CRLF kept, one line", "\"a\r\nb\"\r\nd\r\n", {{"a\r\nb"}, {"d"}}, {1, 3}},
    {"blanks kept", " a , b \n", {{" a ", " b "}}, {1}},
    {"trailing comma gives an empty field", "a,\n", {{"a", ""}}, {1}},
    {"NUL byte is data", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}, {1}},
};

TEST(ParseCsv, SplitsRecordsAndFields) {
    for (const Split& row : kSplits) {
        SCOPED_TRACE(row.name);
        std::vector<CsvRecord> records;
        InputError error;
        ASSERT_TRUE(parse_csv(row.text, &records, &error)) << error.message;
        EXPECT_EQ(error.fault, InputFault::kNone);
        ASSERT_EQ(records.size(), row.records.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            Fields got;
            for (const CsvField& f : records[r].fields) got.push_back(f.text);
            EXPECT_EQ(got, row.records[r]) << "record " << r;
            EXPECT_EQ(records[r].line, row.lines[r]) << "record " << r;
        }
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
    {"blank first line", "\na,b\n1,2\n", InputFault::kBlankLine, 1, 0},
    {"blank line between rows", "a,b\n1,2\n\n3,4\n", InputFault::kBlankLine, 3, 0},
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
    bool has_labels;
    Fields names;
    Fields labels;
    Fields cells;  // row by row
    std::vector<std::size_t> lines;
};

const Shape kShapes[] = {
    {"empty first header: labels", "\"\",x,y\nA,1,2\nB,3,4\n", true, {"x", "y"}, {"A", "B"}, {"1", "2", "3", "4"}, {2, 3}},
    {"empty first header over numbers: labels", ",x\n1,5\n2,6\n", true, {"x"}, {"1", "2"}, {"5", "6"}, {2, 3}},
    {"named text column: labels", "state,x\nA,1\nB,2\n", true, {"x"}, {"A", "B"}, {"1", "2"}, {2, 3}},
    {"named number column: a variable", "a,b\n1,2\n3,4\n", false, {"a", "b"}, {}, {"1", "2", "3", "4"}, {2, 3}},
    {"one number makes it a variable", "a,b\nx,2\n3,4\n", false, {"a", "b"}, {}, {"x", "2", "3", "4"}, {2, 3}},
    {"empty cells alone: a variable", "a,b\n,2\n,4\n", false, {"a", "b"}, {}, {"", "2", "", "4"}, {2, 3}},
    {"quoted numbers are numbers", "a,b\n\"1\",2\n", false, {"a", "b"}, {}, {"1", "2"}, {2}},
    {"empty variable header kept", ",x,\nA,1,2\n", true, {"x", ""}, {"A"}, {"1", "2"}, {2}},
    {"multi-line label", ",x\n\"New\nYork\",1\nB,2\n", true, {"x"}, {"New\nYork", "B"}, {"1", "2"}, {2, 4}},
    {"trailing blank lines dropped", "a,b\n1,2\n\n\n", false, {"a", "b"}, {}, {"1", "2"}, {2}},
};

TEST(ReadTable, BuildsNamesLabelsAndCells) {
    for (const Shape& row : kShapes) {
        SCOPED_TRACE(row.name);
        Table t;
        InputError error;
        ASSERT_TRUE(read_table(row.text, &t, &error)) << error.message;
        EXPECT_EQ(t.has_labels, row.has_labels);
        EXPECT_EQ(t.names, row.names);
        EXPECT_EQ(t.labels, row.labels);
        EXPECT_EQ(t.cells, row.cells);
        EXPECT_EQ(t.lines, row.lines);
        EXPECT_EQ(t.field_of(0), row.has_labels ? 2u : 1u);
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

}  // namespace
