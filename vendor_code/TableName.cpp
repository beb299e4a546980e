#include "TableName.h"

#include "IniFile.h"

namespace vendor_code {

std::string TableName::trimmed() const {
    return db::toUpperAscii(db::trimControlAndBlank(m_bytes));
}

std::string TableName::untrimmed() const { return db::toUpperAscii(m_bytes); }

namespace {

std::string_view withoutPadding(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace

std::string TableName::display() const { return std::string(withoutPadding(m_shown)); }

}  // namespace vendor_code
