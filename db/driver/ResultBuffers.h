#pragma once

#include <ibase.h>

#include <cstddef>
#include <vector>

#include "db/driver/Sqlda.h"

namespace db {

// Where a statement's result columns land: the descriptor area the server
// describes them in, and a buffer and a null indicator for each column. The
// area points into the buffers, so they live and go together.
class ResultBuffers {
public:
    ResultBuffers();
    ResultBuffers(const ResultBuffers&) = delete;
    ResultBuffers& operator=(const ResultBuffers&) = delete;

    XSQLDA* descriptor() { return m_area.get(); }
    // After a prepare: true when the server described more columns than there
    // was room for, and the statement must be described again into a bigger
    // area (makeRoom first).
    bool tooSmall() const { return m_area.described() > m_area.room(); }
    void makeRoom() { m_area.resize(m_area.described()); }
    // After a prepare that described no columns (an UPDATE): gives back the room set aside for
    // them. A batched run keeps every statement of its plan prepared, each database of a chain
    // its own, and that room was most of what they held.
    void releaseUnused() {
        if (m_area.described() == 0) m_area.resize(1);
    }

    // Gives every described column a buffer and an indicator, and asks the
    // server to fill the indicator, so that NULL can be told from a value.
    void allocate();

    std::size_t columnCount() const { return static_cast<std::size_t>(m_area.described()); }
    const XSQLVAR& column(std::size_t i) const { return m_area.var(i); }
    bool isNull(std::size_t i) const { return m_indicators[i] < 0; }

private:
    Sqlda m_area;
    std::vector<std::vector<char>> m_buffers;
    std::vector<short> m_indicators;
};

}  // namespace db
