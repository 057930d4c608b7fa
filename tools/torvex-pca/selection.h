// selection.h - the variables or rows that --vars and --obs name, for torvex-pca.
//
// A selection is a comma-separated list of items. An item is
//   a number          3        the third variable (or row), counting from 1
//   a range           2-5      numbers 2 to 5; blanks around the dash are allowed
//   a name            Murder   the variable (or the row label) spelled exactly so
//   a quoted name     "a,b"    a name that holds commas, blanks at its ends, or looks like a number;
//                              "" inside the quotes stands for one quote
// Blanks around items are ignored. An unquoted item that reads both as a number or range and as a
// name is refused when the two mean different items. Every item must exist and be chosen once.
//
// Nothing throws out of these functions and nothing exits: failure is the return value.
//
// A table read as a stream knows its rows only at the end: SelectionPreview tells, row by row,
// which rows a list may choose, and resolve_selection then takes the names of those rows alone.
#ifndef TORVEX_TOOL_SELECTION_H
#define TORVEX_TOOL_SELECTION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

namespace torvex_tool {

// Resolve list against count items.
//   list    the list; must hold at least one item
//   names   names of the items, one each, or empty when the items have no names (rows without
//           labels); an empty name is never matched
//   what    "variable" or "row", for messages
// On success returns true with the chosen items in *chosen, as positions from 0 in ascending order.
// On failure returns false with one line in *error that quotes the offending item (control
// characters in it shown as blanks).
bool resolve_selection(std::string_view list, const std::vector<std::string>& names, std::size_t count,
                       std::string_view what, std::vector<std::size_t>* chosen, std::string* error) noexcept;

// The same with the names of some items only: names[i] is the name of item at[i] (at ascending);
// the other items have names that equal no item of the list. named: the items have names at all.
bool resolve_selection(std::string_view list, const std::vector<std::string>& names,
                       const std::vector<std::size_t>& at, bool named, std::size_t count, std::string_view what,
                       std::vector<std::size_t>* chosen, std::string* error) noexcept;

// A list read before its items are known.
class SelectionPreview {
public:
    // False with the message of resolve_selection when the list is malformed.
    bool parse(std::string_view list, std::string* error) noexcept;
    // True when the item at position (from 0) named name may be chosen: by a number, a range or
    // its name. Every item the list resolves to passes; a few more may.
    bool may_choose(std::size_t position, std::string_view name) const noexcept;
    // True when name is spelled by an item of the list.
    bool spells(std::string_view name) const noexcept;

private:
    std::vector<std::string> texts_;                                // sorted
    // What a name needs to be among texts_, checked before the search (most rows' labels fail it):
    // a first byte one of them begins with, and a length one of them has (bit 63: 63 or more).
    bool begins_[256] = {};
    std::uint64_t lengths_ = 0;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges_;  // from 1; by first, last the running largest
};

// The positions (from 0) written as numbers from 1 with runs as ranges: {0,1,2,4} gives "1-3,5".
std::string format_ranges(const std::vector<std::size_t>& positions);

}  // namespace torvex_tool

#endif
