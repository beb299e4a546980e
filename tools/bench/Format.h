#pragma once

#include <cstdio>
#include <string>

namespace bench {

// printf's formatting into a string, for the report's figures and the progress lines, however
// long: a fixed buffer once cut a whole section of the report short without a word.
std::string format(const char* pattern, auto... values) {
    const int length = std::snprintf(nullptr, 0, pattern, values...);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, values...);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace bench
