// The selection lists of torvex-pca (--vars, --obs): numbers, ranges, names, quoted names, and
// every refusal with the words that explain it.
#include "selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace torvex_tool;

namespace {

using Names = std::vector<std::string>;
using Positions = std::vector<std::size_t>;

// Four plain names that no number or range can be confused with; item 1 is Murder and item 4 is
// Rape, so "Rape,2" yields the zero-based positions {1, 3}.
const Names kArrests = {"Murder", "Assault", "UrbanPop", "Rape"};
// Item 2 is named "1" and item 4 "1-2", so the bare list "1" matches item 1 by number and item 2
// by name at once, while "x,4" stays clear of any clash.
const Names kNumeric = {"2", "1", "x", "1-2"};   // names that read as numbers or ranges
// These names hold a comma, doubled quotes and blanks at both ends, which only a quoted list item
// can reach; the plain "a" lets "\"a\" ,\"a,b\"" choose items 4 and 1.
const Names kOdd = {"a,b", "say \"hi\"", " pad ", "a"};
// Number 2 and the name "2" both lead to position 1, so the list "2" yields {1} without being
// called ambiguous.
const Names kSame = {"a", "2"};          // the name "2" is item 2 itself
const Names kFallback = {"1-3", "b"};    // 1-3 is no range of two items, so it is the name
const Names kOne = {"a"};
// An empty name at item 1, so the quoted empty item "\"\"" can be shown to match nothing.
const Names kEmptyName = {"", "b"};
// A line break inside a name, for the refusal that lists the known names with blanks in place of
// breaks ("a b, c").
const Names kBroken = {"a\nb", "c"};

// One accepted list, with the names and item count passed to resolve_selection and the zero-based
// positions it must return.
struct Chosen {
    const char* name;
    const char* list;
    const Names* names;  // nullptr: items without names
    // The count is passed apart from the names; for nullptr the test passes an empty name list, so
    // only numbers and ranges can choose.
    std::size_t count;
    Positions expected;
};

// Lists are written with numbers from 1, and expected positions are from 0 and ascending, whatever
// the list order: "4,1" gives {0, 3} and "99999" of 100000 gives {99998}.
const Chosen kChosen[] = {
    {"one number", "2", &kArrests, 4, {1}},
    {"numbers in table order", "4,1", &kArrests, 4, {0, 3}},
    {"range", "2-4", &kArrests, 4, {1, 2, 3}},
    {"range of one", "3-3", &kArrests, 4, {2}},
    {"range with blanks", "1 - 2", &kArrests, 4, {0, 1}},
    {"numbers and ranges", "1,3-4", &kArrests, 4, {0, 2, 3}},
    {"names", "Murder,Rape", &kArrests, 4, {0, 3}},
    {"names and numbers", "Rape,2", &kArrests, 4, {1, 3}},
    {"blanks around items", " Murder , 3 ", &kArrests, 4, {0, 2}},
    {"quoted name", "\"Assault\"", &kArrests, 4, {1}},
    {"rows without labels", "1-3,5", nullptr, 5, {0, 1, 2, 4}},
    {"names among number-like names", "x,4", &kNumeric, 4, {2, 3}},
    {"number that is the same item as the name", "2", &kSame, 2, {1}},
    {"range beyond count falls back to the name", "1-3", &kFallback, 2, {0}},
    {"quoted number-like name", "\"1\"", &kNumeric, 4, {1}},
    {"quoted range-like name", "\"1-2\"", &kNumeric, 4, {3}},
    {"quoted comma", "\"a,b\"", &kOdd, 4, {0}},
    {"doubled quote", "\"say \"\"hi\"\"\"", &kOdd, 4, {1}},
    {"quoted blanks kept", "\" pad \"", &kOdd, 4, {2}},
    {"blank after closing quote", "\"a\" ,\"a,b\"", &kOdd, 4, {0, 3}},
    {"huge table", "99999", nullptr, 100000, {99998}},
};

TEST(ResolveSelection, ChoosesItemsInAscendingOrder) {
    for (const Chosen& row : kChosen) {
        SCOPED_TRACE(row.name);
        // got starts as {77} and error as "stale", so each case requires resolve_selection to
        // replace the output and leave the message empty on success.
        Positions got{77};
        std::string error = "stale";
        const Names none;
        ASSERT_TRUE(resolve_selection(row.list, row.names ? *row.names : none, row.count, "variable", &got, &error))
            << error;
        EXPECT_EQ(got, row.expected);
        EXPECT_TRUE(error.empty());
    }
}

// One refused list, with the kind of item (variable or row) that the message is worded around.
struct Refused {
    const char* name;
    const char* list;
    const Names* names;
    std::size_t count;
    const char* what;
    std::vector<const char*> words;  // each must appear in the message
};

// The name "a" belongs to items 1 and 3, so choosing it by name is refused with advice to choose
// by number.
const Names kTwins = {"a", "b", "a"};

// The kind changes the wording: for "variable" an unknown name reads "no variable is named", for
// "row" it reads "no row is labelled".
const Refused kRefused[] = {
    {"empty list", "", &kArrests, 4, "variable", {"empty"}},
    {"blank list", "  ", &kArrests, 4, "variable", {"empty"}},
    {"empty item", "1,,2", &kArrests, 4, "variable", {"empty item", "\"1,,2\""}},
    {"trailing comma", "1,", &kArrests, 4, "variable", {"ends with a comma"}},
    {"leading comma", ",1", &kArrests, 4, "variable", {"empty item"}},
    {"zero", "0", &kArrests, 4, "variable", {"no variable 0", "numbered from 1"}},
    {"range from zero", "0-2", &kArrests, 4, "variable", {"no variable 0"}},
    {"beyond the count", "5", &kArrests, 4, "variable", {"variable 5", "does not exist", "4 variables"}},
    {"range beyond the count", "3-9", &kArrests, 4, "variable", {"variable 9", "\"3-9\"", "4 variables"}},
    {"number too long to hold", "99999999999999999999999", &kArrests, 4, "variable", {"beyond", "4 variables"}},
    // nine digits are read as they are, ten or more lie beyond any table (on both sizes of size_t)
    {"largest number read as written", "999999999", &kArrests, 4, "variable", {"variable 999999999 in", "4 variables"}},
    {"smallest number beyond any table", "1000000000", &kArrests, 4, "variable", {"variable beyond in", "4 variables"}},
    {"range to beyond any table", "2-4294967297", &kArrests, 4, "variable", {"variable beyond in", "\"2-4294967297\""}},
    {"one item only", "2", &kOne, 1, "variable", {"there is 1 variable"}},
    {"backwards range", "3-1", &kArrests, 4, "variable", {"runs backwards", "1-3"}},
    {"unknown name", "Murdr", &kArrests, 4, "variable", {"no variable is named \"Murdr\"", "Murder, Assault"}},
    {"names are case-sensitive", "murder", &kArrests, 4, "variable", {"\"murder\""}},
    {"unknown label", "Texas", &kArrests, 4, "row", {"no row is labelled \"Texas\""}},
    {"label without labels", "Texas", nullptr, 4, "row", {"no labels", "by number"}},
    {"duplicate number", "1,1", &kArrests, 4, "variable", {"variable 1 (Murder)", "selected twice"}},
    {"overlapping ranges", "1-3,2-4", &kArrests, 4, "variable", {"variable 2 (Assault)", "twice", "\"2-4\""}},
    {"name and number of the same item", "Rape,4", &kArrests, 4, "variable", {"twice"}},
    {"ambiguous number", "1", &kNumeric, 4, "variable", {"ambiguous", "variable 2 (1)", "double quotes"}},
    {"ambiguous range", "1-2", &kNumeric, 4, "variable", {"ambiguous", "range"}},
    {"name of two items", "a", &kTwins, 3, "variable", {"variables 1 and 3", "by number"}},
    {"unclosed quote", "\"Murder", &kArrests, 4, "variable", {"unbalanced quote"}},
    {"text after closing quote", "\"Murder\"x", &kArrests, 4, "variable", {"after the closing quote"}},
    {"quoted number is a name", "\"2\"", &kArrests, 4, "variable", {"no variable is named \"2\""}},
    {"empty name never matches", "\"\"", &kEmptyName, 2, "variable", {"no variable is named \"\""}},
    {"line breaks shown as blanks", "x\ny", &kBroken, 2, "variable", {"\"x y\"", "a b, c"}},
};

TEST(ResolveSelection, RefusesWithReason) {
    for (const Refused& row : kRefused) {
        SCOPED_TRACE(row.name);
        Positions got{77};
        std::string error;
        const Names none;
        EXPECT_FALSE(resolve_selection(row.list, row.names ? *row.names : none, row.count, row.what, &got, &error));
        // Although got started as {77}, a refusal must leave it empty, and the message must stay
        // on one line.
        EXPECT_TRUE(got.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        for (const char* word : row.words) EXPECT_NE(error.find(word), std::string::npos) << word << " in: " << error;
    }
}

// With the names of a few items only (a table read as a stream): the same choices and refusals as
// with every name, for the lists whose names the caller kept.
struct Sparse {
    const char* name;
    const char* list;
    // Whether resolve_selection must accept the list; when false, expected stays empty.
    bool ok;
    Positions expected;
    const char* word;  // in the message when refused
};

// Rows are numbered from 1 in the lists, so "Texas,43" chooses index 42 twice, and "1-1000"
// exceeds the 50 rows and falls back to the label of row 10, index 9.
const Sparse kSparse[] = {
    {"numbers", "2,4-5", true, {1, 3, 4}, ""},
    {"a label", "Texas", true, {42}, ""},
    {"a label and a range", "Texas,1-2", true, {0, 1, 42}, ""},
    {"a number that is also another row's label", "7", false, {}, "ambiguous"},
    {"a range beyond the rows falls back to a label", "1-1000", true, {9}, ""},
    {"an unknown label", "Utah", false, {}, "no row is labelled \"Utah\""},
    {"twice, by label and number", "Texas,43", false, {}, "row 43 (Texas) is selected twice"},
};

TEST(ResolveSelection, WithTheNamesOfSomeItems) {
    // 50 rows; the caller kept the labels spelled by the lists: row 10 "1-1000", row 20 "7", row 43 "Texas"
    const Names names = {"1-1000", "7", "Texas"};
    // The zero-based position of each kept name, in the same order as names, so "Texas" stands for
    // position 42.
    const Positions at = {9, 19, 42};
    for (const Sparse& row : kSparse) {
        SCOPED_TRACE(row.name);
        Positions got;
        std::string error;
        EXPECT_EQ(resolve_selection(row.list, names, at, true, 50, "row", &got, &error), row.ok) << error;
        EXPECT_EQ(got, row.expected);
        // For accepted rows word is "", which find locates at position 0, so this check only bites
        // on refusals.
        EXPECT_NE(error.find(row.word), std::string::npos) << error;
    }
}

// The preview lets through every item a list may choose, before the items are known.
TEST(SelectionPreview, LetsThroughWhatTheListMayChoose) {
    SelectionPreview preview;
    std::string error;
    // A range 3-5, the name Texas padded with blanks, a quoted 9 read as a name, and a number too
    // long to hold; may_choose takes a zero-based position and the item's name.
    ASSERT_TRUE(preview.parse("3-5, Texas ,\"9\",99999999999999999999", &error));
    // Position 1 is item 2, outside 3-5; position 4 is item 5, inside; position 5 is item 6, let
    // through only by a name the list spells.
    EXPECT_FALSE(preview.may_choose(1, "Ohio"));
    EXPECT_TRUE(preview.may_choose(2, "Ohio"));
    EXPECT_TRUE(preview.may_choose(4, ""));
    EXPECT_FALSE(preview.may_choose(5, "Utah"));
    EXPECT_TRUE(preview.may_choose(5, "Texas"));
    EXPECT_TRUE(preview.may_choose(5, "9"));   // the quoted 9 is a name
    // Position 8 is item 9, which the quoted "9" does not choose.
    EXPECT_FALSE(preview.may_choose(8, "x"));  // and not the number 9
    EXPECT_TRUE(preview.spells("Texas"));
    // spells tells whether the list names a given name; the empty name is never spelled.
    EXPECT_FALSE(preview.spells(""));
    // Parsing again replaces the earlier list: 1-10, 3-4, 12 and 20-30 cover positions 0-9, 11 and
    // 19-29.
    ASSERT_TRUE(preview.parse("20-30,1-10,3-4,12", &error));  // overlapping, out of order
    for (std::size_t position : {0, 8, 9, 11, 19, 29}) EXPECT_TRUE(preview.may_choose(position, "")) << position;
    // Positions 10, 12, 18 and 30 are items 11, 13, 19 and 31, which fall in the gaps between the
    // ranges.
    for (std::size_t position : {10, 12, 18, 30}) EXPECT_FALSE(preview.may_choose(position, "")) << position;
    // A refused preview uses the same "empty item" wording as resolve_selection.
    EXPECT_FALSE(preview.parse("1,,2", &error));
    EXPECT_NE(error.find("empty item"), std::string::npos);
}

// Zero-based ascending positions and the text format_ranges must write for them, with numbers from
// 1.
struct Ranges {
    Positions positions;
    const char* text;
};

// A run of two stays as single numbers ({0, 1} gives "1,2"), a run of three or more becomes a
// range ({3, 4, 5} gives "4-6"), and no positions give "".
const Ranges kRanges[] = {
    {{}, ""},
    {{0}, "1"},
    {{0, 1}, "1,2"},
    {{0, 1, 2, 4}, "1-3,5"},
    {{1, 3, 4, 5, 9}, "2,4-6,10"},
    {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "1-10"},
};

TEST(FormatRanges, WritesRunsAsRanges) {
    for (const Ranges& row : kRanges) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(format_ranges(row.positions), row.text);
    }
}

}  // namespace
