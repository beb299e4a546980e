#pragma once

#include <string>
#include <string_view>

namespace vendor_code {

// A table name as the catalogue delivers it: blank-padded to the width of
// the name column, as bytes.
//
// The passes compare it in two forms, and the difference matters: the
// trimmed form matches a bare name like PROVIDER, the untrimmed form never
// does while the name carries its padding.
class TableName {
public:
    // `shown` is the same name decoded for the screen.
    TableName(std::string catalogueBytes, std::string shown)
        : m_bytes(std::move(catalogueBytes)), m_shown(std::move(shown)) {}

    // Characters of code 32 or less cut at both ends, then a-z upper-cased.
    std::string Trimmed() const;
    // As read, padding kept, a-z upper-cased.
    std::string Untrimmed() const;
    // For a statement: a delimited identifier naming exactly this table.
    // Written bare, a name like "lower" would resolve to LOWER, another
    // table or none at all.
    std::string Quoted() const;
    // For the operator: the name without its padding.
    std::string Display() const;

private:
    std::string m_bytes;
    std::string m_shown;
};

}  // namespace vendor_code
