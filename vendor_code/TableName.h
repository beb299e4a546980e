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
    explicit TableName(std::string catalogueBytes) : m_bytes(std::move(catalogueBytes)) {}

    // Characters of code 32 or less cut at both ends, then a-z upper-cased.
    std::string trimmed() const;
    // As read, padding kept, a-z upper-cased.
    std::string untrimmed() const;
    // As the catalogue delivered it, for a statement to name the table by.
    const std::string& bytes() const { return m_bytes; }
    // For the operator: the name without its padding, decoded as every
    // catalogue name is (db::catalogueName).
    std::string display() const;

private:
    std::string m_bytes;
};

}  // namespace vendor_code
