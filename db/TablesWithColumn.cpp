#include "DataAccess.h"

namespace db {

std::string tablesWithColumnStatement(std::string_view column) {
    // The blanks are part of the text the tool has always sent.
    return "SELECT RDB$RELATION_NAME FROM RDB$RELATION_FIELDS  where RDB$FIELD_NAME = '" +
           std::string(column) +
           "'  AND RDB$RELATION_NAME NOT LIKE 'VIEW%'  ORDER BY RDB$RELATION_NAME ";
}

namespace {

std::string_view withoutPadding(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    return name;
}

}  // namespace

std::string delimitedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : withoutPadding(name)) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string bareIdentifier(std::string_view name) { return std::string(withoutPadding(name)); }

ClientDataSet& TablesWithColumn(DataAccess& access, std::string_view column) {
    return access.OpenResultSet(tablesWithColumnStatement(column));
}

}  // namespace db
