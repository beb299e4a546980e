#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/CodePage.h"
#include "db/Rows.h"

namespace db {

class DataSetProvider;

// The one shared result-set reader: every row of the last SELECT, held in
// memory, with a current row. A new open drops whatever an earlier caller
// left in it.
class ClientDataSet {
public:
    ClientDataSet(DataSetProvider& provider, const CodePage& codePage)
        : m_provider(provider), m_codePage(codePage) {}

    // Statement as bytes; parameters already in the database's code page.
    void open(const std::string& statement, const std::vector<std::string>& params);
    void close();

    bool active() const { return m_active; }
    int recordCount() const { return static_cast<int>(m_rows.data.size()); }
    bool eof() const { return m_eof; }
    // On the last row this sets end-of-data and the last row stays current.
    void next();
    // The value of a column of the current row, by 0-based position, as
    // text for the screen. NULL, and any field of an empty result, is "".
    std::string fieldAsText(int position) const;
    // fieldAsText() of a code, where binding that text finds these very
    // bytes; nothing where no typed code does (CodePage::decodeExactly).
    std::optional<std::string> fieldAsCode(int position) const;
    // The same value as the bytes the server delivered; this is the form
    // in which a catalogue name goes back into a statement.
    std::string fieldBytes(int position) const;

private:
    DataSetProvider& m_provider;
    const CodePage& m_codePage;
    Rows m_rows;
    std::size_t m_current = 0;
    bool m_eof = true;
    bool m_active = false;
};

}  // namespace db
