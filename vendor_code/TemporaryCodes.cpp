#include "vendor_code/TemporaryCodes.h"

#include <charconv>
#include <optional>
#include <set>
#include <stdexcept>

#include "db/AsciiText.h"
#include "db/CodePage.h"
#include "db/DbError.h"

namespace vendor_code {

namespace {

// Every column the passes may write a code into, with its type and width.
constexpr const char* kVendorColumns =
    "SELECT RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, F.RDB$CHARACTER_LENGTH, "
    "F.RDB$FIELD_LENGTH, CS.RDB$BYTES_PER_CHARACTER, F.RDB$FIELD_NAME, "
    "IIF(F.RDB$VALIDATION_BLR IS NULL, 0, 1) FROM RDB$RELATION_FIELDS RF "
    "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
    "LEFT JOIN RDB$CHARACTER_SETS CS ON CS.RDB$CHARACTER_SET_ID = F.RDB$CHARACTER_SET_ID "
    "WHERE RF.RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', 'CENTER_PROVIDERID') "
    "AND RF.RDB$RELATION_NAME NOT LIKE 'VIEW%' "
    "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_NAME";

// CHAR, VARCHAR, CSTRING.
bool isText(int fieldType) { return fieldType == 14 || fieldType == 37 || fieldType == 40; }

// A statement of this many EXISTS stays well inside the server's limits on
// a statement's contexts and text.
constexpr std::size_t kColumnsPerStatement = 100;

constexpr const char* kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char* kPrefixLetters = "QRSTUVWXYZABCDEFGHIJKLMNOP";

struct VendorColumn {
    std::string tableBytes;  // as the catalogue delivered it
    std::string column;      // one of the three names
    int width = 0;           // in characters
    int fieldType = 0;
    // Its domain, as the catalogue delivered it, where the domain has a check
    // of its own; empty otherwise.
    std::string checkedDomain;
    std::string display() const {
        return db::catalogueName(db::withoutPadding(tableBytes)) + "." + column;
    }
};

std::optional<int> number(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end) return std::nullopt;
    return value;
}

std::vector<VendorColumn> vendorColumns(db::DataAccess& data) {
    std::vector<VendorColumn> columns;
    for (db::ClientDataSet& rows = data.OpenResultSet(kVendorColumns); !rows.eof(); rows.next()) {
        VendorColumn c;
        c.tableBytes = rows.fieldBytes(0);
        c.column = std::string(db::trimControlAndBlank(rows.fieldAsText(1)));
        c.fieldType = number(rows.fieldAsText(2)).value_or(0);
        if (const std::optional<int> characters = number(rows.fieldAsText(3))) {
            c.width = *characters;
        } else {
            // Older databases leave the character length out; their bytes
            // per character then tell it.
            const int bytes = number(rows.fieldAsText(4)).value_or(0);
            const int perCharacter = number(rows.fieldAsText(5)).value_or(1);
            c.width = bytes / (perCharacter > 0 ? perCharacter : 1);
        }
        if (rows.fieldAsText(7) == "1") c.checkedDomain = rows.fieldBytes(6);
        columns.push_back(std::move(c));
    }
    return columns;
}

// The first domain check of `columns` that refuses one of `codes`, with the
// server's words; nothing when every check takes them all. A value cast to a
// domain meets that domain's check, as a value written into its column does:
// a code the check refuses would stop a cycle half-way, its tables before it
// swapped and those after it not.
std::optional<std::string> domainRefusing(db::DataAccess& data,
                                          const std::vector<VendorColumn>& columns,
                                          const std::vector<std::string>& codes) {
    constexpr std::size_t kCodesPerStatement = 100;
    std::set<std::string> asked;
    for (const VendorColumn& c : columns) {
        if (c.checkedDomain.empty() || !asked.insert(c.checkedDomain).second) continue;
        const std::string domain = data.tableIdentifier(c.checkedDomain);
        for (std::size_t first = 0; first < codes.size(); first += kCodesPerStatement) {
            std::string statement = "SELECT 1 FROM RDB$DATABASE WHERE 1 = 1";
            db::Params params;
            for (std::size_t i = first; i < codes.size() && i < first + kCodesPerStatement; ++i) {
                statement += " AND CAST(? AS " + domain + ") IS NOT NULL";
                params.push_back(codes[i]);
            }
            try {
                data.OpenResultSet(statement, params);
            } catch (const db::DbError& e) {
                if (e.connectionLost() || e.outcomeUnknown()) throw;
                return db::catalogueName(db::withoutPadding(c.checkedDomain)) + " (" + c.display() +
                       "): " + (e.serverReason().empty() ? e.what() : e.serverReason());
            }
        }
    }
    return std::nullopt;
}

// Whether any row of `columns` holds a code that begins with `prefix`.
bool prefixHeld(db::DataAccess& data, const std::vector<VendorColumn>& columns,
                const std::string& prefix) {
    for (std::size_t first = 0; first < columns.size(); first += kColumnsPerStatement) {
        std::string statement = "SELECT 1 FROM RDB$DATABASE WHERE ";
        db::Params params;
        for (std::size_t i = first; i < columns.size() && i < first + kColumnsPerStatement; ++i) {
            if (i > first) statement += " OR ";
            statement += "EXISTS (SELECT 1 FROM " + data.tableIdentifier(columns[i].tableBytes) +
                         " WHERE " + columns[i].column + " STARTING WITH ?)";
            params.push_back(prefix);
        }
        if (data.OpenResultSet(statement, params).recordCount() != 0) return true;
    }
    return false;
}

std::string counter(std::size_t value, std::size_t digits) {
    std::string text(digits, '0');
    for (std::size_t i = digits; i > 0 && value > 0; --i) {
        text[i - 1] = kDigits[value % 36];
        value /= 36;
    }
    return text;
}

// Whether `digits` base-36 digits count to `count` codes.
bool enoughCodes(std::size_t digits, std::size_t count) {
    std::size_t capacity = 1;
    for (std::size_t i = 0; i < digits && capacity < count; ++i) capacity *= 36;
    return capacity >= count;
}

}  // namespace

std::vector<std::string> pickTemporaryCodes(db::DataAccess& data, std::size_t count,
                                            const std::vector<std::string>& avoid) {
    if (count == 0) return {};
    const std::vector<VendorColumn> columns = vendorColumns(data);
    if (columns.empty()) throw std::runtime_error("No table has a vendor column.");
    const VendorColumn* narrowest = &columns.front();
    for (const VendorColumn& c : columns) {
        if (!isText(c.fieldType)) {
            throw std::runtime_error("The vendor column " + c.display() +
                                     " is not a text column: it cannot hold a temporary code.");
        }
        if (c.width < narrowest->width) narrowest = &c;
    }

    const std::size_t prefixLength = 2;
    const std::size_t width = narrowest->width > 0 ? static_cast<std::size_t>(narrowest->width) : 0;
    if (width <= prefixLength || !enoughCodes(width - prefixLength, count)) {
        std::size_t digits = 1;
        while (!enoughCodes(digits, count)) ++digits;
        throw std::runtime_error(
            "Temporary codes do not fit: the narrowest vendor column, " + narrowest->display() +
            ", holds " + std::to_string(narrowest->width) + " characters, and " +
            std::to_string(count) + " temporary code" + (count == 1 ? " needs " : "s need ") +
            std::to_string(prefixLength + digits) + ".");
    }

    std::string refused;  // why the last prefix the vendor columns do not hold was refused
    for (const char* letter = kPrefixLetters; *letter != '\0'; ++letter) {
        const std::string prefix = std::string("~") + *letter;
        bool avoided = false;
        for (const std::string& code : avoid) {
            if (code.compare(0, prefix.size(), prefix) == 0) avoided = true;
        }
        if (avoided || prefixHeld(data, columns, prefix)) continue;

        std::vector<std::string> codes;
        codes.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            codes.push_back(prefix + counter(i, width - prefixLength));
        }
        data.checkParams(codes);
        if (const std::optional<std::string> why = domainRefusing(data, columns, codes)) {
            refused = *why;
            continue;
        }
        return codes;
    }
    if (!refused.empty()) {
        throw std::runtime_error(
            "No temporary code passes the check of the vendor columns' domain " + refused);
    }
    throw std::runtime_error(
        "No temporary code is free: vendor columns hold codes beginning with each of ~A to ~Z.");
}

}  // namespace vendor_code
