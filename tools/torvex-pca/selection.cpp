/*
 * Turns a selection list such as "1-3,Murder" into positions in a table, with a one-line message
 * when it fails. split cuts the list into plain or quoted items, and Resolver decides what one
 * item names from the items' names and their count. The file-local resolve joins the items,
 * refuses any item chosen twice and returns the positions in ascending order; both
 * resolve_selection overloads only build the Resolver for it. SelectionPreview keeps the list's
 * texts and numeric ranges to test rows before the table's size is known, and format_ranges writes
 * positions back as compact text.
 */
#include "selection.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace torvex_tool {

namespace {

// One item of the list; quoted items are never read as numbers, so "3" in quotes can only mean a
// name.
struct Item {
    std::string text;
    bool quoted = false;
};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

std::string quote(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string plural(std::string_view what) { return std::string(what) + "s"; }

// Split the list into items; false with a message when the list is malformed.
bool split(std::string_view list, std::vector<Item>* items, std::string* error) {
    std::size_t pos = 0;
    const std::size_t size = list.size();
    for (;;) {
        while (pos < size && blank(list[pos])) ++pos;
        Item item;
        // Inside quotes a doubled quote stands for one quote: "a""b" gives the text a"b. Commas
        // and blanks are kept as written.
        if (pos < size && list[pos] == '"') {
            item.quoted = true;
            ++pos;
            for (;;) {
                if (pos == size) {
                    *error = "unbalanced quote in " + quote(list);
                    return false;
                }
                if (list[pos] == '"') {
                    if (pos + 1 < size && list[pos + 1] == '"') {
                        item.text += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                item.text += list[pos++];
            }
            while (pos < size && blank(list[pos])) ++pos;
            // After the closing quote only blanks may come before the comma or the end, so "a"b is
            // refused rather than joined.
            if (pos < size && list[pos] != ',') {
                *error = "text after the closing quote of " + quote(item.text) + " in " + quote(list);
                return false;
            }
        } else {
            // A plain item runs to the next comma. Leading blanks were skipped above and trailing
            // ones are trimmed, so " 2 - 5 " gives "2 - 5".
            const std::size_t start = pos;
            while (pos < size && list[pos] != ',') ++pos;
            std::size_t end = pos;
            while (end > start && blank(list[end - 1])) --end;
            item.text.assign(list.substr(start, end - start));
            // A quoted "" is not caught here and gets through with empty text, but no name can
            // match it later. A blank plain item is refused: a list of nothing but blanks gets its
            // own message.
            if (item.text.empty()) {
                *error = list.find_first_not_of(" \t") == std::string_view::npos
                             ? std::string("the list is empty")
                             : "empty item in " + quote(list) + ": items are separated by single commas";
                return false;
            }
        }
        items->push_back(std::move(item));
        // The list ends right after an item, so the whole list was read.
        if (pos == size) return true;
        ++pos;  // the comma
        // A comma with nothing after it, as in "1,2,", is refused here because the loop would
        // otherwise not see the missing item.
        if (pos == size) {
            *error = "empty item in " + quote(list) + ": the list ends with a comma";
            return false;
        }
    }
}

// A number no table's count reaches: a number of ten digits or more is read as this one, and is
// reported as lying beyond the table. It is ten times a bound below which v * 10 + 9 still fits a
// 32-bit size_t, so both sizes of the tool read and report every number alike.
constexpr std::size_t kBeyondAnyCount = 1000000000;

// Read digits at pos; the value saturates at kBeyondAnyCount.
std::size_t read_digits(std::string_view s, std::size_t* pos) {
    std::size_t v = 0;
    while (*pos < s.size() && digit(s[*pos])) {
        const std::size_t d = static_cast<std::size_t>(s[*pos] - '0');
        // Once v reaches a tenth of the bound, the next digit sets v to the bound, and v then
        // stays there. For example, 999999999 is read exactly, while any ten-digit number such as
        // 1234567890 becomes kBeyondAnyCount.
        v = v < kBeyondAnyCount / 10 ? v * 10 + d : kBeyondAnyCount;
        ++*pos;
    }
    return v;
}

// "7" or "2-5" (blanks around the dash allowed): true with the bounds as written.
bool numeric(std::string_view s, std::uint64_t* first, std::uint64_t* last) {
    // Only an item that begins with a digit can be a number, so a name such as "x1" goes straight
    // to the name lookup.
    std::size_t pos = 0;
    if (s.empty() || !digit(s[0])) return false;
    *first = read_digits(s, &pos);
    if (pos == s.size()) {
        *last = *first;
        return true;
    }
    while (pos < s.size() && blank(s[pos])) ++pos;
    // Anything other than blanks and a dash after the first number, as in "7 x" or "3-4-5", makes
    // the item a name rather than a number.
    if (pos == s.size() || s[pos] != '-') return false;
    ++pos;
    while (pos < s.size() && blank(s[pos])) ++pos;
    if (pos == s.size() || !digit(s[pos])) return false;
    *last = read_digits(s, &pos);
    return pos == s.size();
}

// What resolve needs to read one item: the names it can match, how they map to positions, the
// number of items and the word used in messages.
struct Resolver {
    const std::vector<std::string>& names;  // of the items at[i], or of every item when full
    const std::vector<std::size_t>* at;     // null: names holds every item's name
    bool named;
    std::size_t count;
    std::string_view what;

    const std::string* name_of(std::size_t i) const {
        if (!at) return i < names.size() ? &names[i] : nullptr;
        // Needs at to be ascending for the binary search; a position not in at has no known name
        // and gets nullptr.
        const auto it = std::lower_bound(at->begin(), at->end(), i);
        return it != at->end() && *it == i ? &names[static_cast<std::size_t>(it - at->begin())] : nullptr;
    }

    // Gives, for example, "variable 3 (Murder)" for position 2; the name is left out when it is
    // unknown or empty.
    std::string describe(std::size_t i) const {
        std::string s = std::string(what) + " " + std::to_string(i + 1);
        const std::string* name = name_of(i);
        if (name && !name->empty()) s += " (" + *name + ")";
        return s;
    }

    // Collects every position whose name equals name exactly. With at, the index into names is
    // mapped through at to the real position.
    std::vector<std::size_t> matches(const std::string& name) const {
        std::vector<std::size_t> found;
        if (name.empty()) return found;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) found.push_back(at ? (*at)[i] : i);
        return found;
    }

    // Why the numbers first..last do not name items, or empty when they do.
    std::string check_numbers(const std::string& text, std::uint64_t first, std::uint64_t last) const {
        const std::string there = "there " + std::string(count == 1 ? "is " : "are ") + std::to_string(count) +
                                  " " + (count == 1 ? std::string(what) : plural(what));
        // The checks run in this order: zero first, then reversed ranges, then out of range. So
        // "5-0" is reported as "no variable 0" and not as running backwards.
        if (first == 0 || last == 0)
            return "there is no " + std::string(what) + " 0 in " + quote(text) + ": " + plural(what) +
                   " are numbered from 1";
        // For example, "5-2" gets the message to write 2-5.
        if (first > last)
            return "the range " + quote(text) + " runs backwards: write " + std::to_string(last) + "-" +
                   std::to_string(first);
        if (last > count) {
            // A saturated number is no longer the number written, so the message says "beyond"
            // instead of printing 1000000000.
            const std::string bound = last >= kBeyondAnyCount ? "beyond" : std::to_string(last);
            return std::string(what) + " " + bound + " in " + quote(text) + " does not exist: " + there;
        }
        return {};
    }

    std::string unknown(const std::string& name) const {
        std::string s = what == "row" ? (!named ? "the rows have no labels, so " + quote(name) +
                                                             " names no row: select rows by number"
                                                       : "no row is labelled " + quote(name))
                                      : "no " + std::string(what) + " is named " + quote(name);
        // The names are listed only when they are all known and there are at most 12 of them,
        // which keeps the message to one short line.
        if (!at && !names.empty() && names.size() <= 12) {
            s += " (the " + plural(what) + " are ";
            for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + names[i];
            s += ")";
        }
        return s;
    }

    bool resolve(const Item& item, std::vector<std::size_t>* out, std::string* error) const {
        const std::vector<std::size_t> named = matches(item.text);
        // Two items that share the name leave the name without a single meaning, so the user must
        // pick one by number.
        if (named.size() > 1) {
            *error = quote(item.text) + " names " + plural(what) + " " + std::to_string(named[0] + 1) + " and " +
                     std::to_string(named[1] + 1) + ": select one of them by number";
            return false;
        }
        std::uint64_t first = 0, last = 0;
        if (!item.quoted && numeric(item.text, &first, &last)) {
            const std::string why = check_numbers(item.text, first, last);
            // The item is refused when it is a valid number or range and also a name, unless both
            // mean the same item. For example, with five variables where variable 2 is named "5",
            // the item 5 is refused; if variable 5 itself is named "5", the item is read as the
            // number.
            if (named.size() == 1 && why.empty() && !(first == last && first == named[0] + 1)) {
                *error = quote(item.text) + " is ambiguous: it names " + describe(named[0]) + " and is also a " +
                         std::string(what) + (first == last ? " number" : " range") +
                         "; write it in double quotes to mean the name";
                return false;
            }
            if (why.empty()) {
                // check_numbers has ensured 1 <= first <= last <= count, so each i - 1 is a valid
                // position and the cast cannot narrow.
                for (std::uint64_t i = first; i <= last; ++i) out->push_back(static_cast<std::size_t>(i - 1));
                return true;
            }
            // A number that is invalid but is also someone's name falls through to the name. For
            // example, with 3 variables one of which is named "7", the item 7 picks that variable.
            if (named.empty()) {
                *error = why;
                return false;
            }
        }
        if (named.empty()) {
            *error = unknown(item.text);
            return false;
        }
        out->push_back(named[0]);
        return true;
    }
};

}  // namespace

namespace {

bool resolve(std::string_view list, const Resolver& resolver, std::vector<std::size_t>* chosen,
             std::string* error) noexcept {
    try {
        chosen->clear();
        error->clear();
        // Messages quote the list and the names, which may hold line breaks: keep them on one line.
        auto refuse = [error]() {
            for (char& c : *error)
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
            return false;
        };
        std::vector<Item> items;
        if (!split(list, &items, error)) return refuse();
        const std::size_t count = resolver.count;
        // One flag per position, so a position chosen by two items is caught even when they
        // differ, as in "1-3,2". Every position the resolver gives must be below count.
        std::vector<char> seen(count, 0);
        for (const Item& item : items) {
            std::vector<std::size_t> positions;
            if (!resolver.resolve(item, &positions, error)) return refuse();
            for (std::size_t i : positions) {
                if (seen[i]) {
                    *error = resolver.describe(i) + " is selected twice (again by " + quote(item.text) + ")";
                    return refuse();
                }
                seen[i] = 1;
            }
        }
        // The output comes from the flags and not from the order of the list, so "3,1" gives {0,
        // 2}.
        for (std::size_t i = 0; i < count; ++i)
            if (seen[i]) chosen->push_back(i);
        return true;
    } catch (...) {  // std::bad_alloc: nothing else can be thrown here
        chosen->clear();
        // Setting the message may itself fail for lack of memory; that second failure is swallowed
        // so noexcept holds.
        try {
            *error = "out of memory";
        } catch (...) {
        }
        return false;
    }
}

}  // namespace

// Every item has an entry in names here; an empty names means the rows carry no labels at all.
bool resolve_selection(std::string_view list, const std::vector<std::string>& names, std::size_t count,
                       std::string_view what, std::vector<std::size_t>* chosen, std::string* error) noexcept {
    return resolve(list, Resolver{names, nullptr, !names.empty(), count, what}, chosen, error);
}

// names covers only the positions in at, so whether labels exist at all cannot be read from it and
// is passed as named.
bool resolve_selection(std::string_view list, const std::vector<std::string>& names,
                       const std::vector<std::size_t>& at, bool named, std::size_t count, std::string_view what,
                       std::vector<std::size_t>* chosen, std::string* error) noexcept {
    return resolve(list, Resolver{names, &at, named, count, what}, chosen, error);
}

namespace {

// Lengths of 63 and more share bit 63, so a long name passes this filter whenever any text has 63
// or more bytes; the binary search then decides.
std::uint64_t length_bit(std::size_t length) { return std::uint64_t{1} << (length < 63 ? length : 63); }

}  // namespace

bool SelectionPreview::parse(std::string_view list, std::string* error) noexcept {
    try {
        texts_.clear();
        ranges_.clear();
        std::vector<Item> items;
        if (!split(list, &items, error)) return false;
        for (const Item& item : items) {
            std::uint64_t first = 0, last = 0;
            // Every numeric item is kept, even one that resolve would refuse such as 0 or "5-2".
            // Its text is also kept, because an invalid number can still match a name.
            if (!item.quoted && numeric(item.text, &first, &last)) ranges_.emplace_back(first, last);
            texts_.push_back(item.text);
        }
        // by first number, each range's last number made the largest last of it and those before
        // it: the range that may hold a number is then the last one beginning at or before it
        std::sort(ranges_.begin(), ranges_.end());
        // For example, the ranges (1,3), (2,2), (7,9) become (1,3), (2,3), (7,9). Number 3 then
        // finds (2,3) and passes, although (2,2) alone would not hold it.
        for (std::size_t i = 1; i < ranges_.size(); ++i)
            ranges_[i].second = std::max(ranges_[i].second, ranges_[i - 1].second);
        std::sort(texts_.begin(), texts_.end());
        std::fill(std::begin(begins_), std::end(begins_), false);
        lengths_ = 0;
        // Empty texts are skipped because spells never accepts an empty name.
        for (const std::string& t : texts_) {
            if (t.empty()) continue;
            begins_[static_cast<unsigned char>(t[0])] = true;
            lengths_ |= length_bit(t.size());
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool SelectionPreview::may_choose(std::size_t position, std::string_view name) const noexcept {
    const std::uint64_t number = static_cast<std::uint64_t>(position) + 1;
    // Finds the first range that begins after number. The one before it is the last range
    // beginning at or before number, and its running last says whether any earlier range reaches
    // number.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), number,
                                        [](std::uint64_t x, const auto& r) { return x < r.first; });
    if (after != ranges_.begin() && std::prev(after)->second >= number) return true;
    return spells(name);
}

bool SelectionPreview::spells(std::string_view name) const noexcept {
    if (name.empty() || !begins_[static_cast<unsigned char>(name[0])] || !(lengths_ & length_bit(name.size())))
        return false;
    // The comparator works on string_view, so the stored strings are compared with name without
    // building a std::string.
    return std::binary_search(texts_.begin(), texts_.end(), name,
                                               [](std::string_view a, std::string_view b) { return a < b; });
}

// Needs positions in ascending order to find runs; a run of two is written as two numbers, so
// {0,1} gives "1,2" and {0,1,2} gives "1-3".
std::string format_ranges(const std::vector<std::size_t>& positions) {
    std::string s;
    for (std::size_t i = 0; i < positions.size();) {
        std::size_t j = i;
        while (j + 1 < positions.size() && positions[j + 1] == positions[j] + 1) ++j;
        if (!s.empty()) s += ",";
        s += std::to_string(positions[i] + 1);
        if (j > i) s += (j == i + 1 ? "," : "-") + std::to_string(positions[j] + 1);
        i = j + 1;
    }
    return s;
}

}  // namespace torvex_tool
