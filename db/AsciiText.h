#pragma once

#include <string>
#include <string_view>

namespace db {

// ASCII-only case folding: names in the definition files and the catalogue
// are ASCII, and folding the bytes of a Big5 value would corrupt it.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toUpperAscii(std::string_view text);
std::string toLowerAscii(std::string_view text);
// Trims every character of code 32 or less at both ends, the way the
// profile values and the trimmed-name comparisons need it.
std::string_view trimControlAndBlank(std::string_view text);
// The catalogue pads names with blanks to the width of its column; only
// blanks go, because a name may end in another character a site typed.
std::string_view withoutPadding(std::string_view name);

}  // namespace db
