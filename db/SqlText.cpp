#include "SqlText.h"

namespace db {

namespace {

std::string enclosed(std::string_view text, char quote) {
    std::string out(1, quote);
    for (char c : text) {
        out += c;
        if (c == quote) out += quote;
    }
    return out + quote;
}

// The catalogue pads names with blanks to the width of its column.
std::string_view withoutPadding(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace

std::string stringLiteral(std::string_view bytes) { return enclosed(bytes, '\''); }

std::string delimitedIdentifier(std::string_view name) {
    return enclosed(withoutPadding(name), '"');
}

std::string bareIdentifier(std::string_view name) { return std::string(withoutPadding(name)); }

}  // namespace db
