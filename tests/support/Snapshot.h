#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "db/driver/FbAttachment.h"

namespace test_support {

// One row: column name -> value as the bytes the database holds, every
// byte outside printable ASCII written \xNN, NULL written <null>.
using Row = std::map<std::string, std::string>;
// Rows of tables: "TABLE key" -> row, so rows can be told apart after their
// codes moved. Tables are read, views are not (their rows are their
// tables').
using Snapshot = std::map<std::string, Row>;

// Every column of every row of every table. The first column of each table
// is its key; a fixture gives every table one.
Snapshot snapshot(db::FbAttachment& attachment);

// The vendor columns (PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID) alone,
// of every table that has one of them and a key column K.
Snapshot vendorSnapshot(db::FbAttachment& attachment);

// How UTF-8 text reads in a snapshot once stored as code page 950 bytes.
std::string stored(const std::string& utf8);

// `base` with some values changed: "TABLE key" -> {column -> stored value}.
// Every row and column named must be in `base`.
Snapshot with(Snapshot base, const Snapshot& changes);

// Changes one column to one value in each of `rows` ("TABLE key").
Snapshot setting(const std::string& column, const std::string& value,
                 std::initializer_list<std::string> rows);

// Two sets of changes as one; where both change a value, `more`'s stands.
Snapshot plus(Snapshot changes, const Snapshot& more);

// EXPECTs `actual` to be `expected` row for row, and counts the rows
// checked and the rows that differ into the run's figures.
void expectRows(const Snapshot& expected, const Snapshot& actual, const std::string& what);

}  // namespace test_support
