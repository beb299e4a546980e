#pragma once

#include <optional>
#include <string>

namespace db {

enum class Isolation { ReadCommitted, RepeatableRead, DirtyRead };

// What an attachment is made with: the connection definition's settings,
// read by the tool and handed to the driver.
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
    // Forced writes, a setting kept in the database's header that an
    // attachment may change; none leaves it as it is. The tool never
    // changes it (no definition key reads into it); the benchmark's scratch
    // databases go without.
    std::optional<bool> forcedWrites;
    // Every statement in one transaction that is never committed: it is
    // rolled back when the connection goes, or by the server when the process
    // or its connection dies first. For a run that must change nothing.
    bool rollBackAtEnd = false;
    // The code page the data is in, to decode the values the server's
    // messages quote (a duplicated key's value among them).
    std::string dataCodePage = "CP950";
};

}  // namespace db
