#pragma once

#include <optional>
#include <string>
#include <vector>

namespace db {

enum class Isolation { ReadCommitted, RepeatableRead, DirtyRead };

struct AttachOptions {
    std::string database;
    std::string user;
    std::string password;
    std::string role;
    std::optional<std::string> charset;  // none: text travels as stored
    int dialect = 3;
    Isolation isolation = Isolation::ReadCommitted;
    bool waitOnLocks = true;
    // Keep one transaction and commit it retaining after each statement,
    // instead of one transaction per statement.
    bool commitRetain = false;
    // Deliver CHAR values without the blanks that pad them to their width.
    bool trimChar = false;
};

// How a column's text is encoded. The data is in the shop's code page; the
// catalogue's names are in its own character set, UTF-8, whatever the data
// holds.
enum class ColumnText { CodePage, Utf8 };

// All rows of a result, every value as the bytes the server delivered
// (numbers and dates already written out as text); nullopt is NULL.
struct Rows {
    std::size_t columnCount = 0;
    // One per column; a column without an entry is in the code page.
    std::vector<ColumnText> columnText;
    std::vector<std::vector<std::optional<std::string>>> data;
};

}  // namespace db
