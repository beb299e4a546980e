#include "db/driver/ValueText.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "db/DbError.h"

namespace db {

namespace {

// Character set numbers, in the low byte of a text column's subtype.
constexpr int kCharsetMask = 0xFF;
constexpr int kCharsetUnicodeFss = 3;
constexpr int kCharsetUtf8 = 4;

// ISC dates count days from 17 November 1858; this many of them lead to
// 1 January 1970, where the clock library's days start.
constexpr long kDaysFrom1858To1970 = 40587;

constexpr unsigned kSecondsPerMinute = 60;
constexpr unsigned kSecondsPerHour = 3600;

template <typename T>
T load(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The UTF-8 character sets, UNICODE_FSS and UTF8, take up to three and four
// bytes a character; every other one the tool meets takes its code page's.
int bytesPerCharacter(short subtype) {
    const int charset = subtype & kCharsetMask;
    return charset == kCharsetUnicodeFss ? 3 : charset == kCharsetUtf8 ? 4 : 1;
}

// The length of the UTF-8 sequence that `lead` begins.
std::size_t utf8SequenceLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// A CHAR column of a UTF-8 character set (the catalogue's names among
// them) arrives padded to its width in bytes, three or four times its
// width in characters. Cut it back to the declared number of characters,
// so that a name reads padded to its column's width as it always has.
void cutToDeclaredWidth(std::string& text, short subtype, short byteLength) {
    const int width = bytesPerCharacter(subtype);
    if (width == 1) return;
    std::size_t characters = static_cast<std::size_t>(byteLength / width);
    std::size_t at = 0;
    for (std::size_t counted = 0; at < text.size() && counted < characters; ++counted) {
        at += utf8SequenceLength(static_cast<unsigned char>(text[at]));
    }
    if (at < text.size() && text.find_first_not_of(' ', at) == std::string::npos) text.resize(at);
}

}  // namespace

ColumnText columnEncoding(const XSQLVAR& column) {
    const int type = sqlType(column);
    return (type == SQL_TEXT || type == SQL_VARYING) && bytesPerCharacter(column.sqlsubtype) > 1
               ? ColumnText::Utf8
               : ColumnText::CodePage;
}

std::optional<std::string> valueToText(const XSQLVAR& column, std::size_t columnNumber,
                                       bool trimChar) {
    const char* data = column.sqldata;
    switch (sqlType(column)) {
        case SQL_TEXT:
            return fixedCharToText(column, trimChar);
        case SQL_VARYING:
            return varyingToText(column);
        case SQL_SHORT:
            return scaledToText(load<short>(data), column.sqlscale);
        case SQL_LONG:
            return scaledToText(load<ISC_LONG>(data), column.sqlscale);
        case SQL_INT64:
            return scaledToText(load<ISC_INT64>(data), column.sqlscale);
        case SQL_FLOAT:
            return doubleToText(load<float>(data));
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return doubleToText(load<double>(data));
        case SQL_TYPE_DATE:
            return dateToText(load<ISC_DATE>(data));
        case SQL_TYPE_TIME:
            return timeToText(load<ISC_TIME>(data));
        case SQL_TIMESTAMP:
            return timestampToText(load<ISC_TIMESTAMP>(data));
        case SQL_BOOLEAN:
            return load<unsigned char>(data) != 0 ? "True" : "False";
        case SQL_NULL:
            return std::nullopt;
        default:
            throw DbError("Column " + std::to_string(columnNumber) +
                          " has a type the tool cannot read (" + std::to_string(sqlType(column)) +
                          ")");
    }
}

std::string scaledToText(std::int64_t value, int scale) {
    bool negative = value < 0;
    // The magnitude of the smallest value has no positive int64 of its own.
    unsigned long long magnitude = negative ? static_cast<unsigned long long>(-(value + 1)) + 1ULL
                                            : static_cast<unsigned long long>(value);
    std::string text = std::to_string(magnitude);
    if (scale < 0) {
        auto places = static_cast<std::size_t>(-scale);
        if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
        text.insert(text.size() - places, 1, '.');
    } else if (scale > 0) {
        text.append(static_cast<std::size_t>(scale), '0');
    }
    return negative ? "-" + text : text;
}

std::string dateToText(ISC_DATE date) {
    using namespace std::chrono;
    year_month_day ymd{sys_days{days{static_cast<long>(date) - kDaysFrom1858To1970}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

std::string timeToText(ISC_TIME time) {
    const unsigned fraction = time % ISC_TIME_SECONDS_PRECISION;
    const unsigned seconds = time / ISC_TIME_SECONDS_PRECISION;
    const unsigned hours = seconds / kSecondsPerHour;
    const unsigned minutes = seconds / kSecondsPerMinute % kSecondsPerMinute;
    char text[24];
    if (fraction == 0) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", hours, minutes,
                      seconds % kSecondsPerMinute);
    } else {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", hours, minutes,
                      seconds % kSecondsPerMinute, fraction);
    }
    return text;
}

std::string timestampToText(const ISC_TIMESTAMP& stamp) {
    return dateToText(stamp.timestamp_date) + " " + timeToText(stamp.timestamp_time);
}

std::string doubleToText(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string fixedCharToText(const XSQLVAR& column, bool trimChar) {
    std::string text(column.sqldata, static_cast<std::size_t>(column.sqllen));
    cutToDeclaredWidth(text, column.sqlsubtype, column.sqllen);
    if (trimChar) {
        std::size_t end = text.find_last_not_of(' ');
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

std::string varyingToText(const XSQLVAR& column) {
    auto length = load<ISC_USHORT>(column.sqldata);
    return std::string(column.sqldata + kVaryingLengthSize, length);
}

ISC_QUAD blobId(const XSQLVAR& column) { return load<ISC_QUAD>(column.sqldata); }

}  // namespace db
