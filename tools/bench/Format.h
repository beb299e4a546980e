#pragma once

#include <cstdio>
#include <string>

namespace bench {

// printf's formatting into a string, for the report's figures and the progress lines.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace bench
