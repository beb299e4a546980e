#pragma once

#include <map>
#include <string>

#include "db/driver/FbAttachment.h"

namespace reliability {

// One row: column name -> value as the bytes the database holds, every
// byte outside printable ASCII written \xNN, NULL written <null>.
using Row = std::map<std::string, std::string>;
// Every row of every table: "TABLE key" -> row. The first column of each
// table is its key; a fixture gives every table one.
using Snapshot = std::map<std::string, Row>;

Snapshot snapshot(db::FbAttachment& attachment);

// How UTF-8 text reads in a snapshot once stored as code page 950 bytes.
std::string stored(const std::string& utf8);

// `base` with some values changed: "TABLE key" -> {column -> stored value}.
Snapshot with(Snapshot base, const Snapshot& changes);

// EXPECTs `actual` to be `expected` row for row, and counts the rows
// checked and the rows that differ into the run's figures.
void expectRows(const Snapshot& expected, const Snapshot& actual, const std::string& what);

}  // namespace reliability
