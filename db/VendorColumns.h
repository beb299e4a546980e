#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/DataAccess.h"

namespace db {

// What the catalogue says about the relations that hold a vendor code: which
// of PROVIDER_ID, PROVIDER_IDAC and CENTER_PROVIDERID each has and how wide
// they are, the unique keys a change of code can collide in, and the
// triggers an UPDATE sets off. Whoever changes many codes at once needs
// these before the first statement: how many values fit in one statement,
// where a batched statement may fail on a duplicate, and where the rows must
// change one request at a time for the triggers to see what they would.

// The three columns, in the order the passes take them.
inline constexpr std::string_view kVendorColumnNames[] = {"PROVIDER_ID", "PROVIDER_IDAC",
                                                          "CENTER_PROVIDERID"};

struct VendorColumn {
    enum class Type { Char, Varchar, Other };

    std::string name;  // one of kVendorColumnNames
    Type type = Type::Other;
    int characterLength = 0;
    // What one value takes in the server's messages, without the two bytes
    // of a VARCHAR's length: the characters times the character set's widest.
    int byteLength = 0;
    // As the catalogue names it, padding removed ("NONE", "BIG5", "UTF8").
    std::string characterSet;
    // The collation's id within the character set: 0 is the set's own.
    int collationId = 0;
    // An active index leads with it: a statement looking for a few of its
    // values finds their rows without reading the others.
    bool indexed = false;

    // The column's type as a statement writes it, with its character set
    // ("VARCHAR(10) CHARACTER SET NONE"); empty for a type other than text.
    std::string sqlType() const;
};

// A unique index that holds one of the vendor columns, with the primary key
// or unique constraint it enforces, if any.
struct UniqueKey {
    enum class Kind { Index, PrimaryKey, Unique };

    Kind kind = Kind::Index;
    // Padding removed, as the server names it in a duplicate's error
    // (DbError::uniqueKey): the constraint's name, the index's for a plain
    // unique index.
    std::string name;
    std::string index;
    // The key's columns in key order, padding removed. An index on an
    // expression has none listed; which columns it reads the catalogue does
    // not say, so it may hold any of the relation's.
    std::vector<std::string> segments;
    bool expression = false;
    // An inactive index enforces nothing until it is made active again.
    bool active = true;
};

struct VendorRelation {
    // As the catalogue delivers it: the bytes, blank-padded as
    // TablesWithColumn delivers them, for DataAccess::tableIdentifier.
    std::string name;
    // For the operator: padding removed, decoded as every catalogue name is.
    std::string displayName;
    bool view = false;
    // Those of the three it has, in the order of kVendorColumnNames.
    std::vector<VendorColumn> columns;
    std::vector<UniqueKey> uniqueKeys;
    // The active triggers of its own that an UPDATE of it fires (a trigger
    // for several actions among them), padding removed, by name.
    std::vector<std::string> updateTriggers;

    // The column of that name, null when the relation lacks it.
    const VendorColumn* column(std::string_view columnName) const;
    bool firesUpdateTriggers() const { return !updateTriggers.empty(); }
};

// Every relation (table or view) with at least one of the three columns,
// ordered by name as TablesWithColumn orders them, views named VIEW... among
// them. One SELECT, through the shared reader, which it leaves holding its
// rows.
std::vector<VendorRelation> readVendorColumns(DataAccess& data);
std::string vendorColumnsStatement();

}  // namespace db
