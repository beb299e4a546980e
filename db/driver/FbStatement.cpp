#include "db/driver/FbStatement.h"

#include <iberror.h>

#include "db/driver/BlobReader.h"
#include "db/driver/DriverMessages.h"
#include "db/driver/FbStatus.h"
#include "db/driver/ParameterBinding.h"
#include "db/driver/ValueText.h"

namespace db {

namespace {

// What isc_dsql_fetch returns once every row has been fetched.
constexpr ISC_STATUS kNoMoreRows = 100;

// The wait for another transaction's row ended because it committed: the
// server reports an update conflict and does not run the statement again.
bool updateConflict(const ISC_STATUS* status) {
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds && p[1] == isc_update_conflict) return true;
        p += (p[0] == isc_arg_cstring) ? 3 : 2;
    }
    return false;
}

// A number in an information buffer: `bytes` bytes, lowest first.
std::uint64_t infoNumber(const char* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

}  // namespace

FbStatement::FbStatement(const FbClient& client, isc_db_handle* db, std::string text,
                         FbStatementSettings settings)
    : m_client(client), m_db(db), m_text(std::move(text)), m_settings(settings) {}

FbStatement::~FbStatement() {
    if (m_handle != 0) {
        Status status{};
        m_client.dsqlFreeStatement(status, &m_handle, DSQL_drop);
    }
}

DbError FbStatement::error(const char* description, const ISC_STATUS* status) const {
    DbError e = m_client.error(description, status, m_settings.dataCodePage);
    e.setStatementText(m_text);
    return e;
}

template <typename Work>
auto FbStatement::withText(Work&& work) {
    try {
        return work();
    } catch (DbError& e) {
        // Failures found on this side (a marker count, a type the tool cannot
        // read) name the statement as the server's do.
        if (e.statementText().empty()) e.setStatementText(m_text);
        throw;
    }
}

void FbStatement::prepare(FbTransaction& tr) {
    withText([&] { prepareIn(tr); });
}

void FbStatement::prepareIn(FbTransaction& tr) {
    Status status{};
    if (m_handle == 0) {
        m_client.dsqlAllocateStatement(status, m_db, &m_handle);
        if (failed(status)) throw error(kPrepareFailed, status);
    }
    m_client.dsqlPrepare(status, tr.handle(), &m_handle, 0, m_text.c_str(),
                         static_cast<unsigned short>(m_settings.dialect), m_out.descriptor());
    if (failed(status)) throw error(kPrepareFailed, status);
    if (m_out.tooSmall()) {
        m_out.makeRoom();
        m_client.dsqlDescribe(status, &m_handle, SQLDA_VERSION1, m_out.descriptor());
        if (failed(status)) throw error(kPrepareFailed, status);
    }
    m_out.releaseUnused();
}

void FbStatement::bind(std::vector<std::string> params) {
    withText([&] { bindParams(std::move(params)); });
}

void FbStatement::bindParams(std::vector<std::string> params) {
    m_params = std::move(params);
    m_in.resize(static_cast<short>(m_params.size()));
    Status status{};
    m_client.dsqlDescribeBind(status, &m_handle, SQLDA_VERSION1, m_in.get());
    if (failed(status)) throw error(kPrepareFailed, status);
    bindAsText(m_in, m_params);
}

void FbStatement::describeMarkers() {
    withText([&] {
        Status status{};
        for (;;) {
            m_client.dsqlDescribeBind(status, &m_handle, SQLDA_VERSION1, m_in.get());
            if (failed(status)) throw error(kPrepareFailed, status);
            if (m_in.described() <= m_in.room()) return;
            m_in.resize(m_in.described());
        }
    });
}

void FbStatement::bindValues(std::vector<std::string> params) {
    withText([&] {
        m_params = std::move(params);
        bindAsText(m_in, m_params);
    });
}

bool FbStatement::execute(FbTransaction& tr, bool conflictMeansAgain) {
    // Rows land in the buffers the prepare described.
    if (m_out.columnCount() > 0) m_out.allocate();
    Status status{};
    m_client.dsqlExecute(status, tr.handle(), &m_handle, SQLDA_VERSION1,
                         m_params.empty() ? nullptr : m_in.get());
    if (failed(status)) {
        if (conflictMeansAgain && updateConflict(status)) return false;
        throw error(kExecuteFailed, status);
    }
    return true;
}

std::int64_t FbStatement::changedRows() {
    return withText([&] {
        const char items[] = {isc_info_sql_records};
        char answer[64] = {};
        Status status{};
        m_client.dsqlSqlInfo(status, &m_handle, sizeof items, items, sizeof answer, answer);
        if (failed(status)) throw error(kExecuteFailed, status);
        // isc_info_sql_records, its length, then one clause per kind of change:
        // its tag, a two-byte length and the count, lowest byte first.
        if (answer[0] != isc_info_sql_records) throw DbError("The server did not count the rows");
        const char* p = answer + 3;
        const char* const end = answer + sizeof answer;
        std::int64_t changed = 0;
        while (p + 3 <= end && *p != isc_info_end) {
            const char tag = *p;
            const int length = static_cast<int>(infoNumber(p + 1, 2));
            if (p + 3 + length > end) break;
            const auto count = static_cast<std::int64_t>(infoNumber(p + 3, length));
            if (tag == isc_info_req_update_count || tag == isc_info_req_delete_count ||
                tag == isc_info_req_insert_count) {
                changed += count;
            }
            p += 3 + length;
        }
        return changed;
    });
}

Rows FbStatement::fetchAll(FbTransaction& tr) {
    return withText([&] {
        Rows rows;
        rows.columnCount = m_out.columnCount();
        for (std::size_t i = 0; i < m_out.columnCount(); ++i)
            rows.columnText.push_back(columnEncoding(m_out.column(i)));
        Status status{};
        while (m_client.dsqlFetch(status, &m_handle, SQLDA_VERSION1, m_out.descriptor()) !=
               kNoMoreRows) {
            if (failed(status)) throw error(kFetchFailed, status);
            std::vector<std::optional<std::string>> row(m_out.columnCount());
            for (std::size_t i = 0; i < row.size(); ++i) row[i] = columnValue(i, tr);
            rows.data.push_back(std::move(row));
        }
        return rows;
    });
}

std::optional<std::string> FbStatement::columnValue(std::size_t i, FbTransaction& tr) {
    if (m_out.isNull(i)) return std::nullopt;
    const XSQLVAR& column = m_out.column(i);
    if (sqlType(column) == SQL_BLOB)
        return BlobReader(m_client, m_db, tr.handle(), blobId(column)).readAll();
    return valueToText(column, i + 1, m_settings.trimChar);
}

bool FbStatement::executeImmediate(FbTransaction& tr, std::vector<std::string> params,
                                   bool conflictMeansAgain) {
    return withText([&] {
        // Over a slow link the time of a statement is its round trips:
        // prepared and executed in one exchange, with the values bound as the
        // prepared path binds them, an UPDATE costs the start, this and the
        // commit.
        m_params = std::move(params);
        m_in.resize(static_cast<short>(m_params.size()));
        m_in.get()->sqld = static_cast<short>(m_params.size());
        bindAsText(m_in, m_params);
        Status status{};
        m_client.dsqlExecuteImmediate(status, m_db, tr.handle(), 0, m_text.c_str(),
                                      static_cast<unsigned short>(m_settings.dialect),
                                      m_params.empty() ? nullptr : m_in.get());
        if (!failed(status)) return true;
        if (conflictMeansAgain && updateConflict(status)) return false;
        // The one call does not say whether the text or its run failed, and
        // the operator's text does. A lost connection would fail any second
        // call too and say less than the first failure did.
        if (!m_client.error(std::string(), status).connectionLost()) {
            // Only on this path does the statement cost a prepare of its own,
            // which fails, with its own words, where the earlier prepare did.
            std::vector<std::string> values = std::move(m_params);
            prepareIn(tr);
            bindParams(std::move(values));
        }
        throw error(kExecuteFailed, status);
    });
}

void FbStatement::executeUnprepared(FbTransaction& tr) {
    Status status{};
    m_client.dsqlExecuteImmediate(status, m_db, tr.handle(), 0, m_text.c_str(),
                                  static_cast<unsigned short>(m_settings.dialect), nullptr);
    if (failed(status)) throw error(kExecuteFailed, status);
}

}  // namespace db
