#pragma once

#include <ibase.h>

#include <vector>

namespace db {

// A descriptor area (XSQLDA) with room for a given number of columns or
// parameter markers. The client library writes the statement's description
// into it; the caller points each entry at the memory for its value.
class Sqlda {
public:
    explicit Sqlda(short room) { resize(room); }
    Sqlda(const Sqlda&) = delete;
    Sqlda& operator=(const Sqlda&) = delete;

    // Drops what the area held; room for at least one entry, as the client
    // library requires.
    void resize(short room);

    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(m_raw.data()); }
    const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(m_raw.data()); }
    XSQLVAR& var(std::size_t i) { return get()->sqlvar[i]; }
    const XSQLVAR& var(std::size_t i) const { return get()->sqlvar[i]; }
    // How many the server described, which may be more than there is room for.
    short described() const { return get()->sqld; }
    short room() const { return get()->sqln; }

private:
    // operator new aligns the storage for the pointers inside XSQLDA.
    std::vector<unsigned char> m_raw;
};

}  // namespace db
