/*
 * Computes a catalogue name's comparison and display forms afresh on each call, leaving the stored
 * bytes unchanged.
 */
#include "vendor_code/TableName.h"

#include "db/AsciiText.h"
#include "db/CodePage.h"

namespace vendor_code {

std::string TableName::trimmed() const {
    return db::toUpperAscii(db::trimControlAndBlank(m_bytes));
}

std::string TableName::untrimmed() const { return db::toUpperAscii(m_bytes); }

// Padding is cut while the name is still bytes, before decoding.
std::string TableName::display() const { return db::catalogueName(db::withoutPadding(m_bytes)); }

}  // namespace vendor_code
