#pragma once

#include <ibase.h>

#include <string>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/SharedLibrary.h"

namespace db {

// The client library the shops' driver definition files name, and the one the
// tests and tools make their databases with.
inline constexpr const char* kClientLibraryName = "libfbclient.so.2";

// The client library of the InterBase family (libfbclient and its kin),
// loaded at run time so that a site can point the driver at whichever one
// it has. Every entry point is resolved at load: a library that lacks one
// is refused then, not halfway through an update.
class FbClient {
public:
    // The one FbClient of this name in the process, loaded on first use and
    // kept to the end: the library is never unloaded anyway (see the
    // constructor), and the driver, the tests and the tools all load it
    // this way. Throws DbError("Unable to Load <name>") when the library
    // cannot be loaded or lacks an entry point the tool needs; a later call
    // tries again.
    static const FbClient& load(const std::string& libraryName = kClientLibraryName);

    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

    const std::string& libraryName() const { return m_name; }

    decltype(&isc_attach_database) attach_database = nullptr;
    decltype(&isc_detach_database) detach_database = nullptr;
    decltype(&isc_drop_database) drop_database = nullptr;
    decltype(&isc_start_transaction) start_transaction = nullptr;
    decltype(&isc_commit_transaction) commit_transaction = nullptr;
    decltype(&isc_commit_retaining) commit_retaining = nullptr;
    decltype(&isc_rollback_transaction) rollback_transaction = nullptr;
    decltype(&isc_dsql_execute_immediate) dsql_execute_immediate = nullptr;
    decltype(&isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
    decltype(&isc_dsql_prepare) dsql_prepare = nullptr;
    decltype(&isc_dsql_describe) dsql_describe = nullptr;
    decltype(&isc_dsql_describe_bind) dsql_describe_bind = nullptr;
    decltype(&isc_dsql_execute) dsql_execute = nullptr;
    decltype(&isc_dsql_fetch) dsql_fetch = nullptr;
    decltype(&isc_dsql_free_statement) dsql_free_statement = nullptr;
    decltype(&isc_dsql_sql_info) dsql_sql_info = nullptr;
    decltype(&isc_open_blob2) open_blob2 = nullptr;
    decltype(&isc_get_segment) get_segment = nullptr;
    decltype(&isc_close_blob) close_blob = nullptr;
    decltype(&fb_interpret) interpret = nullptr;
    decltype(&fb_sqlstate) sqlstate = nullptr;
    decltype(&fb_shutdown_callback) shutdown_callback = nullptr;

    // Turns a failed call's status vector into the error the operator sees:
    // the driver's own description of what it was doing, then, when the
    // server said something, a line break, "SQL Server Error: " and the
    // server's message. Values from the data that the message quotes are
    // decoded with `dataCodePage` (as UTF-8 without one), names as the
    // catalogue's; a byte that does not decode shows as U+FFFD.
    DbError error(const std::string& description, const ISC_STATUS* status,
                  const CodePage* dataCodePage = nullptr) const;

private:
    explicit FbClient(const std::string& libraryName);

    std::string m_name;
    SharedLibrary m_library;
};

}  // namespace db
