/*
 * Turns the contents of a test's Firebird database into maps of plain text, and builds the
 * expected maps to hold against them. Both snapshot functions list the tables from the system
 * catalogue, choose a key and columns for each, and have addRows fill the map. An expected state
 * is a base snapshot with changes laid over it, the changes being written in the same escaped
 * notation. The comparison at the end also adds to the run's shared figures.
 */
#include "tests/support/Snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>
#include <vector>

#include "db/CodePage.h"
#include "tests/support/Figures.h"

namespace test_support {

namespace {

// The backslash is escaped too, as \x5C, so an escape in the result can't be mistaken for text the
// database held. Without the unsigned char a byte such as 0xA4 could turn negative and print as
// more than two digits.
std::string printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            text += escaped;
        }
    }
    return text;
}

// A quote inside the name is doubled, as SQL asks: A"B becomes "A""B".
std::string quotedName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string text(const std::optional<std::string>& value) { return value ? *value : "<null>"; }

std::vector<std::string> tablesOf(db::FbAttachment& attachment) {
    std::vector<std::string> names;
    for (const auto& table : attachment
                                 .query("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE "
                                        "RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL ORDER BY 1")
                                 .data) {
        names.push_back(text(table[0]));
    }
    return names;
}

// Declaration order matters, because snapshot takes the first name as the key. TRIM strips the
// catalogue's padding, without which the comparison with "K" in vendorSnapshot would fail.
std::vector<std::string> columnsOf(db::FbAttachment& attachment, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& column :
         attachment
             .query("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                    "RDB$RELATION_NAME = ? ORDER BY RDB$FIELD_POSITION",
                    {table})
             .data) {
        names.push_back(text(column[0]));
    }
    return names;
}

// Reads `columns` of every row of `table` into `rows`, under the value of
// its `key` column.
void addRows(db::FbAttachment& attachment, const std::string& table, const std::string& key,
             const std::vector<std::string>& columns, Snapshot& rows) {
    // The key is selected first, so row[0] is the key and columns[i] is found at row[i + 1].
    std::string select = "SELECT " + quotedName(key);
    for (const std::string& column : columns) select += ", " + quotedName(column);
    select += " FROM " + quotedName(table);
    for (const auto& row : attachment.query(select).data) {
        const std::string name = table + " " + printable(text(row[0]));
        // Without this check a second row would silently overwrite the first. Two NULL keys in one
        // table collide as well, since both read <null>.
        if (rows.count(name) != 0) throw std::logic_error("two rows with the key " + name);
        // The entry is made even when `columns` is empty, so a table with nothing but a key still
        // shows which rows exist.
        Row& values = rows[name];
        for (std::size_t i = 0; i < columns.size(); ++i) {
            values[columns[i]] = row[i + 1] ? printable(*row[i + 1]) : "<null>";
        }
    }
}

}  // namespace

Snapshot snapshot(db::FbAttachment& attachment) {
    Snapshot rows;
    for (const std::string& table : tablesOf(attachment)) {
        std::vector<std::string> columns = columnsOf(attachment, table);
        const std::string key = columns.front();
        columns.erase(columns.begin());
        addRows(attachment, table, key, columns, rows);
    }
    return rows;
}

Snapshot vendorSnapshot(db::FbAttachment& attachment) {
    static const std::set<std::string> kVendorColumns = {"PROVIDER_ID", "PROVIDER_IDAC",
                                                         "CENTER_PROVIDERID"};
    Snapshot rows;
    for (const std::string& table : tablesOf(attachment)) {
        bool hasKey = false;
        std::vector<std::string> vendorColumns;
        for (const std::string& column : columnsOf(attachment, table)) {
            if (column == "K") hasKey = true;
            if (kVendorColumns.count(column) != 0) vendorColumns.push_back(column);
        }
        if (hasKey && !vendorColumns.empty()) addRows(attachment, table, "K", vendorColumns, rows);
    }
    return rows;
}

// Uses the same escaping as addRows, so the result compares equal to what a snapshot reads. For
// example 功 is the bytes A5 5C and comes out as \xA5\x5C.
std::string stored(const std::string& utf8) {
    static const db::CodePage cp950("CP950");
    return printable(cp950.encode(utf8));
}

Snapshot with(Snapshot base, const Snapshot& changes) {
    // at() throws std::out_of_range for an unknown row or column, so a mistyped name stops the
    // test instead of adding an entry.
    for (const auto& [key, values] : changes) {
        Row& row = base.at(key);
        for (const auto& [column, value] : values) row.at(column) = value;
    }
    return base;
}

Snapshot setting(const std::string& column, const std::string& value,
                 std::initializer_list<std::string> rows) {
    Snapshot changes;
    for (const std::string& row : rows) changes[row][column] = value;
    return changes;
}

Snapshot plus(Snapshot changes, const Snapshot& more) {
    for (const auto& [key, values] : more) {
        for (const auto& [column, value] : values) changes[key][column] = value;
    }
    return changes;
}

// Keys are gathered from both sides, so a row missing from either one counts as wrong. With rows A
// and B expected, and an unchanged B and a new C found, three rows are checked and two are wrong.
void expectRows(const Snapshot& expected, const Snapshot& actual, const std::string& what) {
    std::set<std::string> keys;
    for (const auto& entry : expected) keys.insert(entry.first);
    for (const auto& entry : actual) keys.insert(entry.first);
    int wrong = 0;
    for (const std::string& key : keys) {
        auto e = expected.find(key);
        auto a = actual.find(key);
        if (e == expected.end() || a == actual.end() || e->second != a->second) ++wrong;
    }
    figures().rowsChecked += static_cast<int>(keys.size());
    figures().rowsWronglyChanged += wrong;
    EXPECT_EQ(actual, expected) << what << ": " << wrong << " row(s) differ";
}

}  // namespace test_support
