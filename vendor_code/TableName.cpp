#include "vendor_code/TableName.h"

#include "db/CodePage.h"
#include "db/IniFile.h"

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

std::string TableName::display() const { return db::catalogueName(withoutPadding(m_bytes)); }

}  // namespace vendor_code
