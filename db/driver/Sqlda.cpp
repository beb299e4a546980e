/*
 * Allocates the zeroed descriptor area and records its version and its room in it.
 */
#include "db/driver/Sqlda.h"

namespace db {

void Sqlda::resize(short room) {
    if (room < 1) room = 1;
    m_raw.assign(XSQLDA_LENGTH(static_cast<std::size_t>(room)), 0);
    get()->version = SQLDA_VERSION1;
    get()->sqln = room;
}

}  // namespace db
