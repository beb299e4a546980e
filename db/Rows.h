#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace db {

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
