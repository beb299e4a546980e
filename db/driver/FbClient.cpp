#include "FbClient.h"

#include <iberror.h>

#include <map>
#include <memory>
#include <mutex>

#include "EmbeddedEngine.h"

namespace db {

namespace {

// Codes after which the attachment is dead: the server went away or the
// network did. Anything else leaves the attachment usable.
bool meansConnectionLost(ISC_STATUS code) {
    switch (code) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_shutdown:
        case isc_att_shutdown:
        case isc_bad_db_handle:
            return true;
        default:
            return false;
    }
}

// fb_interpret hands over the server's message a line at a time; a line
// longer than this is cut.
constexpr std::size_t kMessageLineSize = 1024;

}  // namespace

const FbClient& FbClient::load(const std::string& libraryName) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const FbClient>> loaded;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = loaded.find(libraryName);
    if (found == loaded.end()) {
        std::unique_ptr<const FbClient> client(new FbClient(libraryName));
        found = loaded.emplace(libraryName, std::move(client)).first;
    }
    return *found->second;
}

FbClient::FbClient(const std::string& libraryName)
    : m_name(libraryName),
      // The client library starts threads of its own (and, for local paths,
      // the embedded engine); unloading it under them would crash at exit.
      // The engine takes its lock folder and mode from the environment as
      // it loads, so those are settled first.
      m_library((embedded_engine::prepare(),
                 SharedLibrary::open(libraryName, SharedLibrary::Unload::Never))) {
    const DbError cannotLoad("Unable to Load " + libraryName);
    if (!m_library.loaded()) throw cannotLoad;

    auto resolve = [&](auto& slot, const char* name) {
        slot = m_library.function<std::remove_reference_t<decltype(slot)>>(name);
        if (slot == nullptr) throw cannotLoad;
    };
    resolve(attach_database, "isc_attach_database");
    resolve(detach_database, "isc_detach_database");
    resolve(drop_database, "isc_drop_database");
    resolve(start_transaction, "isc_start_transaction");
    resolve(commit_transaction, "isc_commit_transaction");
    resolve(commit_retaining, "isc_commit_retaining");
    resolve(rollback_transaction, "isc_rollback_transaction");
    resolve(dsql_execute_immediate, "isc_dsql_execute_immediate");
    resolve(dsql_allocate_statement, "isc_dsql_allocate_statement");
    resolve(dsql_prepare, "isc_dsql_prepare");
    resolve(dsql_describe, "isc_dsql_describe");
    resolve(dsql_describe_bind, "isc_dsql_describe_bind");
    resolve(dsql_execute, "isc_dsql_execute");
    resolve(dsql_fetch, "isc_dsql_fetch");
    resolve(dsql_free_statement, "isc_dsql_free_statement");
    resolve(dsql_sql_info, "isc_dsql_sql_info");
    resolve(open_blob2, "isc_open_blob2");
    resolve(get_segment, "isc_get_segment");
    resolve(close_blob, "isc_close_blob");
    resolve(interpret, "fb_interpret");
    resolve(sqlstate, "fb_sqlstate");
    resolve(shutdown_callback, "fb_shutdown_callback");
}

DbError FbClient::error(const std::string& description, const ISC_STATUS* status) const {
    std::string serverMessage;
    bool lost = false;
    std::string uniqueKey;
    ISC_STATUS first = 0;
    FB_SQLSTATE_STRING state = {};
    if (status != nullptr && status[0] == isc_arg_gds && status[1] != 0) {
        first = status[1];
        sqlstate(state, status);
        // Walk the vector for lost-connection codes: the server often reports
        // the network failure as the second code, after a generic one.
        for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
            ISC_STATUS kind = p[0];
            if (kind == isc_arg_gds && meansConnectionLost(p[1])) lost = true;
            // The key's name is the first argument of the violation.
            if (kind == isc_arg_gds && p[1] == isc_unique_key_violation && p[2] == isc_arg_string)
                uniqueKey = reinterpret_cast<const char*>(p[3]);
            p += (kind == isc_arg_cstring) ? 3 : 2;
        }
        const ISC_STATUS* cursor = status;
        char line[kMessageLineSize];
        while (interpret(line, sizeof line, &cursor) > 0) {
            if (!serverMessage.empty()) serverMessage += '\n';
            serverMessage += line;
        }
    }
    std::string text = description;
    if (!serverMessage.empty()) text += "\nSQL Server Error: " + serverMessage;
    return DbError(text, static_cast<std::intptr_t>(first), state, lost, uniqueKey);
}

}  // namespace db
