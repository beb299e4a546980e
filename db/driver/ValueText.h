#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "db/Rows.h"

namespace db {

// How a value the server delivered in a result buffer becomes the text the
// tool reads: numbers and dates written out, text as its bytes. Blobs are
// read apart (BlobReader): they need the server again.

// A column's type without its low bit, which only says whether the column
// has a null indicator.
inline int sqlType(const XSQLVAR& column) { return column.sqltype & ~1; }

// A VARCHAR value arrives as its length in bytes, then the bytes.
inline constexpr std::size_t kVaryingLengthSize = sizeof(ISC_USHORT);

// Whether a text column's bytes are UTF-8 (a UTF-8 character set) or in the
// shop's code page (any other).
ColumnText columnEncoding(const XSQLVAR& column);

// The value of a column that is not NULL and not a blob, as text; nullopt for
// a column of no type at all (an untyped NULL). Throws DbError naming
// `columnNumber` (counted from 1) for a type the tool cannot read.
std::optional<std::string> valueToText(const XSQLVAR& column, std::size_t columnNumber,
                                       bool trimChar);

// An integer with a decimal scale: -5 and scale -2 are "-0.05".
std::string scaledToText(std::int64_t value, int scale);
// "YYYY-MM-DD".
std::string dateToText(ISC_DATE date);
// "HH:MM:SS", with ".FFFF" when there are ten-thousandths of a second.
std::string timeToText(ISC_TIME time);
std::string timestampToText(const ISC_TIMESTAMP& stamp);
// The shortest text that reads back as the same double.
std::string doubleToText(double value);
// A CHAR value, padded to its declared width in characters; without the
// padding when `trimChar`.
std::string fixedCharToText(const XSQLVAR& column, bool trimChar);
std::string varyingToText(const XSQLVAR& column);

// The id of the blob whose value a blob column's buffer stands for.
ISC_QUAD blobId(const XSQLVAR& column);

}  // namespace db
