#include "db/driver/FbClient.h"

#include <iberror.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "db/EmbeddedEngine.h"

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

// "("COLUMN" = 'value', ...)": the names between double quotes come from the
// catalogue, the rest (the values) from the data.
std::string keyValueText(std::string_view text, const CodePage* data) {
    auto decodeData = [&](std::string_view bytes) {
        return data != nullptr ? data->decode(bytes) : wellFormedUtf8(bytes);
    };
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // A name opens the text, or follows "(" or ", ", and is followed by " = ".
        std::size_t open = text.find('"', at);
        while (open != std::string_view::npos && open != 0 && text[open - 1] != '(' &&
               !(open >= 2 && text.substr(open - 2, 2) == ", ")) {
            open = text.find('"', open + 1);
        }
        const std::size_t close =
            open == std::string_view::npos ? open : text.find("\" = ", open + 1);
        if (close == std::string_view::npos) break;
        out += decodeData(text.substr(at, open - at));
        out += catalogueName(text.substr(open, close + 1 - open));
        at = close + 1;
    }
    return out + decodeData(text.substr(at));
}

// The text of the `index`th argument of the status code `code`. The codes
// below quote a value from the data; every other argument is a name from the
// catalogue or the server's own text, both UTF-8.
std::string argumentText(ISC_STATUS code, int index, std::string_view bytes, const CodePage* data) {
    const bool value =
        (code == isc_convert_error && index == 0) ||
        ((code == isc_not_valid || code == isc_not_valid_for || code == isc_not_valid_for_var) &&
         index == 1);
    if (code == isc_idx_key_value) return keyValueText(bytes, data);
    if (value) return data != nullptr ? data->decode(bytes) : wellFormedUtf8(bytes);
    return catalogueName(bytes);
}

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
    const DbError cannotLoad(unableToLoad(libraryName));
    if (!m_library.loaded()) throw cannotLoad;

    auto resolve = [&](auto& slot, const char* name) {
        slot = m_library.function<std::remove_reference_t<decltype(slot)>>(name);
        if (slot == nullptr) throw cannotLoad;
    };
    resolve(m_attachDatabase, "isc_attach_database");
    resolve(m_detachDatabase, "isc_detach_database");
    resolve(m_dropDatabase, "isc_drop_database");
    resolve(m_databaseInfo, "isc_database_info");
    resolve(m_decodeTimestamp, "isc_decode_timestamp");
    resolve(m_startTransaction, "isc_start_transaction");
    resolve(m_commitTransaction, "isc_commit_transaction");
    resolve(m_commitRetaining, "isc_commit_retaining");
    resolve(m_rollbackTransaction, "isc_rollback_transaction");
    resolve(m_dsqlExecuteImmediate, "isc_dsql_execute_immediate");
    resolve(m_dsqlAllocateStatement, "isc_dsql_allocate_statement");
    resolve(m_dsqlPrepare, "isc_dsql_prepare");
    resolve(m_dsqlDescribe, "isc_dsql_describe");
    resolve(m_dsqlDescribeBind, "isc_dsql_describe_bind");
    resolve(m_dsqlExecute, "isc_dsql_execute");
    resolve(m_dsqlFetch, "isc_dsql_fetch");
    resolve(m_dsqlFreeStatement, "isc_dsql_free_statement");
    resolve(m_dsqlSqlInfo, "isc_dsql_sql_info");
    resolve(m_openBlob2, "isc_open_blob2");
    resolve(m_getSegment, "isc_get_segment");
    resolve(m_closeBlob, "isc_close_blob");
    resolve(m_interpret, "fb_interpret");
    resolve(m_sqlstate, "fb_sqlstate");
    resolve(m_shutdownCallback, "fb_shutdown_callback");
}

DbError FbClient::error(const std::string& description, const ISC_STATUS* status,
                        const CodePage* dataCodePage) const {
    std::vector<DbError::ServerLine> lines;
    bool lost = false;
    std::string uniqueKey;
    ISC_STATUS first = 0;
    FB_SQLSTATE_STRING state = {};
    if (status != nullptr && status[0] == isc_arg_gds && status[1] != 0) {
        first = status[1];
        sqlstate(state, status);
        // The server's texts are bytes of two kinds in one message: names from
        // the catalogue (UTF-8) and values from the data (the code page).
        // Each argument is decoded by its kind into a copy of the vector, and
        // the library writes the message from the copy, so that the operator's
        // text is the server's own wording and well-formed UTF-8.
        std::list<std::string> decoded;  // stable addresses for the copy's pointers
        std::vector<ISC_STATUS> vector;
        ISC_STATUS code = 0;
        int argument = 0;
        auto addText = [&](ISC_STATUS kind, std::string_view bytes) {
            decoded.push_back(argumentText(code, argument++, bytes, dataCodePage));
            vector.push_back(kind);
            vector.push_back(reinterpret_cast<ISC_STATUS>(decoded.back().c_str()));
        };
        for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
            const ISC_STATUS kind = p[0];
            if (kind == isc_arg_cstring) {
                // A counted string is not terminated; the copy's string is.
                addText(isc_arg_string, std::string_view(reinterpret_cast<const char*>(p[2]),
                                                         static_cast<std::size_t>(p[1])));
                p += 3;
                continue;
            }
            if (kind == isc_arg_gds || kind == isc_arg_warning) {
                code = p[1];
                argument = 0;
                // Walk the vector for lost-connection codes: the server often
                // reports the network failure as the second code, after a
                // generic one.
                if (kind == isc_arg_gds && meansConnectionLost(code)) lost = true;
                // The key's name is the first argument of the violation.
                if (kind == isc_arg_gds && code == isc_unique_key_violation &&
                    p[2] == isc_arg_string)
                    uniqueKey = catalogueName(reinterpret_cast<const char*>(p[3]));
            }
            if (kind == isc_arg_string || kind == isc_arg_interpreted) {
                addText(kind, reinterpret_cast<const char*>(p[1]));
            } else {
                vector.push_back(kind);
                vector.push_back(p[1]);
            }
            p += 2;
        }
        vector.push_back(isc_arg_end);

        const ISC_STATUS* cursor = vector.data();
        char line[kMessageLineSize];
        for (;;) {
            // Each call writes the line of the code the cursor is on.
            const ISC_STATUS lineCode =
                cursor[0] == isc_arg_gds || cursor[0] == isc_arg_warning ? cursor[1] : 0;
            if (interpret(line, sizeof line, &cursor) <= 0) break;
            // A line cut at the buffer's end may end inside a character.
            lines.push_back({static_cast<std::intptr_t>(lineCode), wellFormedUtf8(line)});
        }
    }
    return DbError(description, lines, static_cast<std::intptr_t>(first), state, lost, uniqueKey);
}

}  // namespace db
