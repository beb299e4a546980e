#include "db/DataAccess.h"

namespace db {

std::string tablesWithColumnStatement(std::string_view column) {
    // The blanks are part of the text the tool has always sent.
    return "SELECT RDB$RELATION_NAME FROM RDB$RELATION_FIELDS  where RDB$FIELD_NAME = '" +
           std::string(column) +
           "'  AND RDB$RELATION_NAME NOT LIKE 'VIEW%'  ORDER BY RDB$RELATION_NAME ";
}

ClientDataSet& TablesWithColumn(DataAccess& access, std::string_view column) {
    return access.OpenResultSet(tablesWithColumnStatement(column));
}

}  // namespace db
