/*
 * Rewrites the described markers as plain text entries that borrow the caller's strings, after
 * checking the count and, value by value, the length.
 */
#include "db/driver/ParameterBinding.h"

#include <limits>

#include "db/DbError.h"

namespace db {

void bindAsText(Sqlda& markers, const std::vector<std::string>& values) {
    if (static_cast<std::size_t>(markers.described()) != values.size()) {
        throw DbError("The statement has " + std::to_string(markers.described()) +
                      " parameter(s) but " + std::to_string(values.size()) +
                      " value(s) were given");
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A value's length travels in a short.
        if (values[i].size() > static_cast<std::size_t>(std::numeric_limits<short>::max())) {
            // The limit is 32767 bytes. Entries before this one are already bound by then.
            throw DbError("A parameter value is too long (" + std::to_string(values[i].size()) +
                          " bytes)");
        }
        XSQLVAR& v = markers.var(i);
        // SQL_TEXT has its low bit clear, meaning no null indicator, so sqlind can stay null and a
        // bound value is never NULL.
        v.sqltype = SQL_TEXT;
        v.sqlsubtype = 0;
        v.sqlscale = 0;
        v.sqllen = static_cast<short>(values[i].size());
        v.sqldata = const_cast<char*>(values[i].data());
        v.sqlind = nullptr;
    }
}

}  // namespace db
