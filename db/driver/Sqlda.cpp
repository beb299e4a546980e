#include "db/driver/Sqlda.h"

namespace db {

void Sqlda::resize(short room) {
    if (room < 1) room = 1;
    // A new buffer, not assign(): a statement kept prepared for the rest of a run gives back the
    // room it no longer needs, and a run holds thousands of them.
    m_raw = std::vector<unsigned char>(XSQLDA_LENGTH(static_cast<std::size_t>(room)), 0);
    get()->version = SQLDA_VERSION1;
    get()->sqln = room;
}

}  // namespace db
