#include "db/VendorColumns.h"

#include <iterator>

#include "db/AsciiText.h"
#include "db/CodePage.h"
#include "db/TriggerType.h"

namespace db {

namespace {

// RDB$FIELDS.RDB$FIELD_TYPE
constexpr int kCharType = 14;
constexpr int kVarcharType = 37;

// The one SELECT's rows, each of one kind (column 0), the other columns
// meaning what the kind says:
//   C  a vendor column: relation, column, character set, -, field type,
//      characters, bytes, 1 for a view, its collation's id (0 the character
//      set's own), 1 where an active index has it as its first segment
//   K  a segment of a unique index holding a vendor column (one row, without
//      a segment, for an index on an expression): relation, index, segment,
//      constraint, position, 1 primary key / 2 unique / 0 neither,
//      1 inactive, 1 on an expression
//   T  an active trigger of a relation with a vendor column: relation,
//      trigger, -, -, trigger type
// (K and T rows end in two zeros.)
// In one statement the whole catalogue read is one exchange with a server
// (and its rows' fetches), where three SELECTs would cost six.
constexpr const char* kStatement = R"(SELECT 'C', rf.RDB$RELATION_NAME, rf.RDB$FIELD_NAME,
 cs.RDB$CHARACTER_SET_NAME, NULL, f.RDB$FIELD_TYPE,
 COALESCE(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH), f.RDB$FIELD_LENGTH,
 IIF(r.RDB$VIEW_BLR IS NULL, 0, 1), COALESCE(rf.RDB$COLLATION_ID, f.RDB$COLLATION_ID, 0),
 IIF(EXISTS (SELECT 1 FROM RDB$INDICES x JOIN RDB$INDEX_SEGMENTS xs
 ON xs.RDB$INDEX_NAME = x.RDB$INDEX_NAME
 WHERE x.RDB$RELATION_NAME = rf.RDB$RELATION_NAME AND xs.RDB$FIELD_NAME = rf.RDB$FIELD_NAME
 AND xs.RDB$FIELD_POSITION = 0 AND COALESCE(x.RDB$INDEX_INACTIVE, 0) = 0), 1, 0)
FROM RDB$RELATION_FIELDS rf
JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME
LEFT JOIN RDB$CHARACTER_SETS cs ON cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID
WHERE rf.RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', 'CENTER_PROVIDERID')
UNION ALL
SELECT 'K', i.RDB$RELATION_NAME, i.RDB$INDEX_NAME, s.RDB$FIELD_NAME, c.RDB$CONSTRAINT_NAME,
 COALESCE(s.RDB$FIELD_POSITION, 0),
 IIF(c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY', 1, IIF(c.RDB$CONSTRAINT_TYPE = 'UNIQUE', 2, 0)),
 COALESCE(i.RDB$INDEX_INACTIVE, 0), IIF(i.RDB$EXPRESSION_BLR IS NULL, 0, 1), 0, 0
FROM RDB$INDICES i
LEFT JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = i.RDB$INDEX_NAME
LEFT JOIN RDB$RELATION_CONSTRAINTS c ON c.RDB$INDEX_NAME = i.RDB$INDEX_NAME
 AND c.RDB$CONSTRAINT_TYPE IN ('PRIMARY KEY', 'UNIQUE')
WHERE i.RDB$UNIQUE_FLAG = 1 AND (EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS v
 WHERE v.RDB$INDEX_NAME = i.RDB$INDEX_NAME
 AND v.RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', 'CENTER_PROVIDERID'))
 OR i.RDB$EXPRESSION_BLR IS NOT NULL AND EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS v
 WHERE v.RDB$RELATION_NAME = i.RDB$RELATION_NAME
 AND v.RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', 'CENTER_PROVIDERID')))
UNION ALL
SELECT 'T', t.RDB$RELATION_NAME, t.RDB$TRIGGER_NAME, NULL, NULL, t.RDB$TRIGGER_TYPE, 0, 0, 0,
 0, 0
FROM RDB$TRIGGERS t
WHERE COALESCE(t.RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(t.RDB$SYSTEM_FLAG, 0) = 0
 AND EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS v WHERE v.RDB$RELATION_NAME = t.RDB$RELATION_NAME
 AND v.RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', 'CENTER_PROVIDERID'))
ORDER BY 2, 1, 3, 6)";

std::string unpadded(const std::string& name) { return std::string(withoutPadding(name)); }

int number(ClientDataSet& rows, int position) { return std::stoi(rows.fieldBytes(position)); }

VendorColumn::Type columnType(int fieldType) {
    if (fieldType == kCharType) return VendorColumn::Type::Char;
    if (fieldType == kVarcharType) return VendorColumn::Type::Varchar;
    return VendorColumn::Type::Other;
}

int columnOrder(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kVendorColumnNames); ++i) {
        if (kVendorColumnNames[i] == name) return static_cast<int>(i);
    }
    return static_cast<int>(std::size(kVendorColumnNames));
}

}  // namespace

std::string VendorColumn::sqlType() const {
    if (type == Type::Other) return {};
    return std::string(type == Type::Char ? "CHAR(" : "VARCHAR(") +
           std::to_string(characterLength) + ") CHARACTER SET " + characterSet;
}

const VendorColumn* VendorRelation::column(std::string_view columnName) const {
    for (const VendorColumn& c : columns) {
        if (c.name == columnName) return &c;
    }
    return nullptr;
}

std::string vendorColumnsStatement() { return kStatement; }

std::vector<VendorRelation> readVendorColumns(DataAccess& data) {
    std::vector<VendorRelation> relations;
    // The rows come ordered by relation first.
    auto relation = [&](const std::string& name) -> VendorRelation& {
        if (relations.empty() || relations.back().name != name) {
            relations.emplace_back();
            relations.back().name = name;
            relations.back().displayName = catalogueName(withoutPadding(name));
        }
        return relations.back();
    };
    for (ClientDataSet& rows = data.OpenResultSet(kStatement); !rows.eof(); rows.next()) {
        const std::string kind = rows.fieldBytes(0);
        VendorRelation& r = relation(rows.fieldBytes(1));
        const std::string name = catalogueName(unpadded(rows.fieldBytes(2)));
        if (kind == "C") {
            r.view = number(rows, 8) == 1;
            VendorColumn column{name, columnType(number(rows, 5)), number(rows, 6), number(rows, 7),
                                catalogueName(unpadded(rows.fieldBytes(3)))};
            column.collationId = number(rows, 9);
            column.indexed = number(rows, 10) == 1;
            auto at = r.columns.begin();
            while (at != r.columns.end() && columnOrder(at->name) < columnOrder(name)) ++at;
            r.columns.insert(at, std::move(column));
        } else if (kind == "K") {
            if (r.uniqueKeys.empty() || r.uniqueKeys.back().index != name) {
                const std::string constraint = catalogueName(unpadded(rows.fieldBytes(4)));
                const int constraintKind = number(rows, 6);
                UniqueKey key;
                key.kind = constraintKind == 1   ? UniqueKey::Kind::PrimaryKey
                           : constraintKind == 2 ? UniqueKey::Kind::Unique
                                                 : UniqueKey::Kind::Index;
                key.name = constraint.empty() ? name : constraint;
                key.index = name;
                key.active = number(rows, 7) == 0;
                key.expression = number(rows, 8) == 1;
                r.uniqueKeys.push_back(std::move(key));
            }
            if (!r.uniqueKeys.back().expression)
                r.uniqueKeys.back().segments.push_back(catalogueName(unpadded(rows.fieldBytes(3))));
        } else if (kind == "T" &&
                   triggerFiresOn(std::stoll(rows.fieldBytes(5)), TriggerAction::Update)) {
            r.updateTriggers.push_back(name);
        }
    }
    return relations;
}

}  // namespace db
