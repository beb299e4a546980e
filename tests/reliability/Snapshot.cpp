/*
 * Reads a database into nested maps of printable text so that two states can be compared row for
 * row. snapshot() goes from the catalogue's tables to their columns to their rows, escaping values
 * through printable(). stored() escapes CP950 bytes the same way, so its results can be laid over
 * a snapshot by with(). expectRows() compares two snapshots and adds its counts to the shared
 * figures, whether they match or not.
 */
#include "tests/reliability/Snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "db/CodePage.h"
#include "tests/reliability/Figures.h"

namespace reliability {

namespace {

std::string printable(const std::string& bytes) {
    std::string text;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // The backslash is escaped too, as \x5C, so a stored backslash can't be mistaken for the
        // start of an escape.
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

// Doubles inner quotes, so A"B becomes "A""B" and stays one SQL identifier.
std::string quotedName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string text(const std::optional<std::string>& value) { return value ? *value : "<null>"; }

}  // namespace

Snapshot snapshot(db::FbAttachment& attachment) {
    Snapshot rows;
    db::Rows tables = attachment.query(
        "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND "
        "RDB$VIEW_BLR IS NULL ORDER BY 1");
    for (const auto& table : tables.data) {
        const std::string name = text(table[0]);
        db::Rows columns = attachment.query(
            "SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? "
            "ORDER BY RDB$FIELD_POSITION",
            {name});
        std::string select;
        for (const auto& column : columns.data) {
            // Selecting in catalogue order keeps row[i] matched to columns.data[i] and puts the
            // key column at index 0.
            select += (select.empty() ? "SELECT " : ", ") + quotedName(text(column[0]));
        }
        select += " FROM " + quotedName(name);
        for (const auto& row : attachment.query(select).data) {
            const std::string key = name + " " + printable(text(row[0]));
            // Without this check, rows[key] would silently overwrite the earlier row's values.
            if (rows.count(key) != 0) throw std::logic_error("two rows with the key " + key);
            Row& values = rows[key];
            for (std::size_t i = 1; i < row.size(); ++i) {
                values[text(columns.data[i][0])] = row[i] ? printable(*row[i]) : "<null>";
            }
        }
    }
    return rows;
}

std::string stored(const std::string& utf8) {
    static const db::CodePage cp950("CP950");
    return printable(cp950.encode(utf8));
}

Snapshot with(Snapshot base, const Snapshot& changes) {
    for (const auto& [key, values] : changes) {
        // at() throws for an unknown key or column, so a mistyped change can't add a new entry.
        Row& row = base.at(key);
        for (const auto& [column, value] : values) row.at(column) = value;
    }
    return base;
}

void expectRows(const Snapshot& expected, const Snapshot& actual, const std::string& what) {
    std::set<std::string> keys;
    for (const auto& entry : expected) keys.insert(entry.first);
    for (const auto& entry : actual) keys.insert(entry.first);
    int wrong = 0;
    // Going over the union of keys counts a row missing from either side as one wrong row.
    for (const std::string& key : keys) {
        auto e = expected.find(key);
        auto a = actual.find(key);
        if (e == expected.end() || a == actual.end() || e->second != a->second) ++wrong;
    }
    figures().rowsChecked += static_cast<int>(keys.size());
    figures().rowsWronglyChanged += wrong;
    EXPECT_EQ(actual, expected) << what << ": " << wrong << " row(s) differ";
}

}  // namespace reliability
