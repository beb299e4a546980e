/*
 * Takes a whole result from the provider into memory on open(), then steps and reads within that
 * copy. Both text readers get their value from fieldBytes(), which checks the position and turns
 * NULL into an empty string. Columns marked Utf8 bypass the data's code page.
 */
#include "db/ClientDataSet.h"

#include "db/DbError.h"
#include "db/SqlDataSet.h"

namespace db {

void ClientDataSet::close() {
    m_rows = Rows();
    m_current = 0;
    m_eof = true;
    m_active = false;
}

void ClientDataSet::open(const std::string& statement, const std::vector<std::string>& params) {
    // Cleared first, so a provider that throws leaves an empty, inactive reader.
    close();
    m_rows = m_provider.provide(statement, params);
    m_active = true;
    m_current = 0;
    m_eof = m_rows.data.empty();
}

void ClientDataSet::next() {
    if (m_rows.data.empty()) return;
    if (m_current + 1 < m_rows.data.size()) {
        ++m_current;
    } else {
        // With two rows the second call lands here: m_current stays 1, so fields still read the
        // last row.
        m_eof = true;
    }
}

std::string ClientDataSet::fieldBytes(int position) const {
    // The upper bound holds only while active; after close() any non-negative position reads as
    // empty.
    if (position < 0 || (m_active && static_cast<std::size_t>(position) >= m_rows.columnCount)) {
        throw DbError("Field index out of range: " + std::to_string(position));
    }
    if (m_rows.data.empty()) return {};
    const auto& value = m_rows.data[m_current][static_cast<std::size_t>(position)];
    return value ? *value : std::string();
}

std::string ClientDataSet::fieldAsText(int position) const {
    // A negative position wraps to a huge index, fails the size test and makes fieldBytes() throw.
    const auto column = static_cast<std::size_t>(position);
    if (column < m_rows.columnText.size() && m_rows.columnText[column] == ColumnText::Utf8) {
        // Checked all the same: bytes that are not UTF-8 show as U+FFFD.
        return catalogueName(fieldBytes(position));
    }
    return m_codePage.decode(fieldBytes(position));
}

std::optional<std::string> ClientDataSet::fieldAsCode(int position) const {
    const auto column = static_cast<std::size_t>(position);
    if (column < m_rows.columnText.size() && m_rows.columnText[column] == ColumnText::Utf8)
        return fieldAsText(position);
    return m_codePage.decodeExactly(fieldBytes(position));
}

}  // namespace db
