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

    // The library's entry points, each the library's function of the same name
    // (isc_dsql_prepare as dsqlPrepare, fb_interpret as interpret), with its
    // parameter types, so that a caller's argument converts as it would in a
    // direct call.
    ISC_STATUS attachDatabase(ISC_STATUS* status, short nameLength, const ISC_SCHAR* name,
                              isc_db_handle* db, short dpbLength, const ISC_SCHAR* dpb) const {
        return m_attachDatabase(status, nameLength, name, db, dpbLength, dpb);
    }
    ISC_STATUS detachDatabase(ISC_STATUS* status, isc_db_handle* db) const {
        return m_detachDatabase(status, db);
    }
    ISC_STATUS dropDatabase(ISC_STATUS* status, isc_db_handle* db) const {
        return m_dropDatabase(status, db);
    }
    ISC_STATUS databaseInfo(ISC_STATUS* status, isc_db_handle* db, short itemsLength,
                            const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) const {
        return m_databaseInfo(status, db, itemsLength, items, bufferLength, buffer);
    }
    // `tm` is a struct tm; only the calendar is converted, no time zone applied.
    void decodeTimestamp(const ISC_TIMESTAMP* timestamp, void* tm) const {
        m_decodeTimestamp(timestamp, tm);
    }
    // Variadic in the library: the databases and their parameter blocks follow.
    template <typename... DatabasesAndBlocks>
    ISC_STATUS startTransaction(ISC_STATUS* status, isc_tr_handle* tr, short count,
                                DatabasesAndBlocks... rest) const {
        return m_startTransaction(status, tr, count, rest...);
    }
    ISC_STATUS commitTransaction(ISC_STATUS* status, isc_tr_handle* tr) const {
        return m_commitTransaction(status, tr);
    }
    ISC_STATUS commitRetaining(ISC_STATUS* status, isc_tr_handle* tr) const {
        return m_commitRetaining(status, tr);
    }
    ISC_STATUS rollbackTransaction(ISC_STATUS* status, isc_tr_handle* tr) const {
        return m_rollbackTransaction(status, tr);
    }
    ISC_STATUS dsqlExecuteImmediate(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr,
                                    unsigned short length, const ISC_SCHAR* statement,
                                    unsigned short dialect, const XSQLDA* in) const {
        return m_dsqlExecuteImmediate(status, db, tr, length, statement, dialect, in);
    }
    ISC_STATUS dsqlAllocateStatement(ISC_STATUS* status, isc_db_handle* db,
                                     isc_stmt_handle* stmt) const {
        return m_dsqlAllocateStatement(status, db, stmt);
    }
    ISC_STATUS dsqlPrepare(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt,
                           unsigned short length, const ISC_SCHAR* statement,
                           unsigned short dialect, XSQLDA* out) const {
        return m_dsqlPrepare(status, tr, stmt, length, statement, dialect, out);
    }
    ISC_STATUS dsqlDescribe(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short version,
                            XSQLDA* out) const {
        return m_dsqlDescribe(status, stmt, version, out);
    }
    ISC_STATUS dsqlDescribeBind(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short version,
                                XSQLDA* in) const {
        return m_dsqlDescribeBind(status, stmt, version, in);
    }
    ISC_STATUS dsqlExecute(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt,
                           unsigned short version, const XSQLDA* in) const {
        return m_dsqlExecute(status, tr, stmt, version, in);
    }
    ISC_STATUS dsqlFetch(ISC_STATUS* status, isc_stmt_handle* stmt, unsigned short version,
                         const XSQLDA* out) const {
        return m_dsqlFetch(status, stmt, version, out);
    }
    ISC_STATUS dsqlFreeStatement(ISC_STATUS* status, isc_stmt_handle* stmt,
                                 unsigned short option) const {
        return m_dsqlFreeStatement(status, stmt, option);
    }
    ISC_STATUS dsqlSqlInfo(ISC_STATUS* status, isc_stmt_handle* stmt, short itemsLength,
                           const ISC_SCHAR* items, short bufferLength, ISC_SCHAR* buffer) const {
        return m_dsqlSqlInfo(status, stmt, itemsLength, items, bufferLength, buffer);
    }
    ISC_STATUS openBlob2(ISC_STATUS* status, isc_db_handle* db, isc_tr_handle* tr,
                         isc_blob_handle* blob, ISC_QUAD* id, ISC_USHORT bpbLength,
                         const ISC_UCHAR* bpb) const {
        return m_openBlob2(status, db, tr, blob, id, bpbLength, bpb);
    }
    ISC_STATUS getSegment(ISC_STATUS* status, isc_blob_handle* blob, unsigned short* length,
                          unsigned short bufferLength, ISC_SCHAR* buffer) const {
        return m_getSegment(status, blob, length, bufferLength, buffer);
    }
    ISC_STATUS closeBlob(ISC_STATUS* status, isc_blob_handle* blob) const {
        return m_closeBlob(status, blob);
    }
    ISC_LONG interpret(ISC_SCHAR* buffer, unsigned int bufferLength,
                       const ISC_STATUS** status) const {
        return m_interpret(buffer, bufferLength, status);
    }
    void sqlstate(char* state, const ISC_STATUS* status) const { m_sqlstate(state, status); }
    ISC_STATUS shutdownCallback(ISC_STATUS* status, FB_SHUTDOWN_CALLBACK callback, const int mask,
                                void* argument) const {
        return m_shutdownCallback(status, callback, mask, argument);
    }
    // Tells two loads of one library (under two names) apart from two libraries:
    // the library hands out one entry point for each of its functions.
    decltype(&fb_shutdown_callback) shutdownCallbackEntry() const { return m_shutdownCallback; }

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
    decltype(&isc_attach_database) m_attachDatabase = nullptr;
    decltype(&isc_detach_database) m_detachDatabase = nullptr;
    decltype(&isc_drop_database) m_dropDatabase = nullptr;
    decltype(&isc_database_info) m_databaseInfo = nullptr;
    decltype(&isc_decode_timestamp) m_decodeTimestamp = nullptr;
    decltype(&isc_start_transaction) m_startTransaction = nullptr;
    decltype(&isc_commit_transaction) m_commitTransaction = nullptr;
    decltype(&isc_commit_retaining) m_commitRetaining = nullptr;
    decltype(&isc_rollback_transaction) m_rollbackTransaction = nullptr;
    decltype(&isc_dsql_execute_immediate) m_dsqlExecuteImmediate = nullptr;
    decltype(&isc_dsql_allocate_statement) m_dsqlAllocateStatement = nullptr;
    decltype(&isc_dsql_prepare) m_dsqlPrepare = nullptr;
    decltype(&isc_dsql_describe) m_dsqlDescribe = nullptr;
    decltype(&isc_dsql_describe_bind) m_dsqlDescribeBind = nullptr;
    decltype(&isc_dsql_execute) m_dsqlExecute = nullptr;
    decltype(&isc_dsql_fetch) m_dsqlFetch = nullptr;
    decltype(&isc_dsql_free_statement) m_dsqlFreeStatement = nullptr;
    decltype(&isc_dsql_sql_info) m_dsqlSqlInfo = nullptr;
    decltype(&isc_open_blob2) m_openBlob2 = nullptr;
    decltype(&isc_get_segment) m_getSegment = nullptr;
    decltype(&isc_close_blob) m_closeBlob = nullptr;
    decltype(&fb_interpret) m_interpret = nullptr;
    decltype(&fb_sqlstate) m_sqlstate = nullptr;
    decltype(&fb_shutdown_callback) m_shutdownCallback = nullptr;
};

}  // namespace db
