#pragma once

#include <string>
#include <string_view>

namespace db {

// Text written into a statement rather than bound. Values the operator types
// are always bound; these are for what cannot be: table names, and the
// statements the tool's own tools and tests build.

// A string literal: the bytes in single quotes, a quote inside doubled.
// Blanks are part of the value and stay.
std::string stringLiteral(std::string_view bytes);

// A delimited identifier: the name without its padding, in double quotes
// (doubled inside). Written bare, a name like "lower" would resolve to
// LOWER, another table or none at all.
std::string delimitedIdentifier(std::string_view name);

// The name as dialects 1 and 2 must have it, where double quotes make a
// string or are refused: bare, without its padding. Only a name that
// whyNotBare passes still names the same table this way.
std::string bareIdentifier(std::string_view name);

// Why the name (padding aside) cannot be written bare, as the end of a
// sentence ("without double quotes it would be LOWER_T"); empty when it can:
// an upper-case letter, then upper-case letters, digits, _ and $, and not a
// reserved word.
std::string whyNotBare(std::string_view name);

}  // namespace db
