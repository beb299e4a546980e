#include "db/driver/ResultBuffers.h"

#include "db/driver/ValueText.h"

namespace db {

namespace {

// Room for the columns of the tool's own statements (a catalogue read has
// one, the lookups a few), so that the prepare describes them at once; a
// wider result is described again into an area of its size.
constexpr short kColumnsDescribedAtPrepare = 20;

// A buffer is never smaller than the widest value of fixed size read from it
// (BIGINT, DOUBLE PRECISION, TIMESTAMP and a blob's id take 8 bytes), so
// that no column, not even one described with no length at all, gets an
// empty buffer, whose address may be null; past a longer column's
// described length, as much again is spare.
constexpr std::size_t kBufferSlack = 8;

}  // namespace

ResultBuffers::ResultBuffers() : m_area(kColumnsDescribedAtPrepare) {}

void ResultBuffers::allocate() {
    m_buffers.assign(columnCount(), {});
    m_indicators.assign(columnCount(), 0);
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        XSQLVAR& v = m_area.var(i);
        const std::size_t size = static_cast<std::size_t>(v.sqllen) +
                                 (sqlType(v) == SQL_VARYING ? kVaryingLengthSize : 0);
        m_buffers[i].assign(size < kBufferSlack ? kBufferSlack : size + kBufferSlack, 0);
        v.sqldata = m_buffers[i].data();
        v.sqlind = &m_indicators[i];
        v.sqltype = static_cast<short>(v.sqltype | 1);
    }
}

}  // namespace db
