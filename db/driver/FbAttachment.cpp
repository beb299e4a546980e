#include "FbAttachment.h"

#include <iberror.h>

#include <cstdint>

#include "BlobReader.h"
#include "DriverMessages.h"
#include "FbStatement.h"
#include "FbStatus.h"
#include "ParameterBinding.h"
#include "ResultBuffers.h"
#include "SqlText.h"
#include "Sqlda.h"
#include "ValueText.h"

namespace db {

namespace {

// A statement whose waits keep ending in update conflicts (other
// transactions keep committing changes to its rows) runs at most this many
// times; then the operator sees the last conflict.
constexpr int kMostRuns = 5;

// What isc_dsql_fetch returns once every row has been fetched.
constexpr ISC_STATUS kNoMoreRows = 100;

// A string in the attach parameters has its length in one byte.
constexpr std::size_t kLongestDpbString = 255;

void appendDpbString(std::string& dpb, char tag, const std::string& value, const char* what) {
    if (value.size() > kLongestDpbString) {
        // The value itself never goes into the text: it may be the password.
        throw DbError(std::string("The ") + what + " of the connection definition is too long");
    }
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

// A number in the attach parameters: its length in bytes, then the bytes,
// lowest first.
void appendDpbNumber(std::string& dpb, char tag, std::uint32_t value, int bytes) {
    dpb += tag;
    dpb += static_cast<char>(bytes);
    for (int i = 0; i < bytes; ++i) dpb += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string attachParameters(const AttachOptions& options) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    if (!options.user.empty()) appendDpbString(dpb, isc_dpb_user_name, options.user, "User_Name");
    appendDpbString(dpb, isc_dpb_password, options.password, "Password");
    if (!options.role.empty())
        appendDpbString(dpb, isc_dpb_sql_role_name, options.role, "RoleName");
    if (options.charset) appendDpbString(dpb, isc_dpb_lc_ctype, *options.charset, "ServerCharSet");
    appendDpbNumber(dpb, isc_dpb_sql_dialect, static_cast<std::uint32_t>(options.dialect), 4);
    if (options.forcedWrites) appendDpbNumber(dpb, isc_dpb_force_write, *options.forcedWrites, 1);
    return dpb;
}

// The wait for another transaction's row ended because it committed: the
// server reports an update conflict and does not run the statement again.
bool updateConflict(const ISC_STATUS* status) {
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds && p[1] == isc_update_conflict) return true;
        p += (p[0] == isc_arg_cstring) ? 3 : 2;
    }
    return false;
}

}  // namespace

FbAttachment::FbAttachment(const FbClient& client, AttachOptions options)
    : m_client(client), m_options(std::move(options)), m_dataCodePage(m_options.dataCodePage) {}

FbAttachment::~FbAttachment() {
    m_retained.reset();
    if (m_db != 0) {
        Status status{};
        m_client.detachDatabase(status, &m_db);
    }
}

std::unique_ptr<FbAttachment> FbAttachment::attach(const FbClient& client,
                                                   const AttachOptions& options) {
    std::string dpb = attachParameters(options);
    std::unique_ptr<FbAttachment> attachment(new FbAttachment(client, options));
    attachment->m_options.password.clear();  // not kept beyond the login
    Status status{};
    client.attachDatabase(status, 0, options.database.c_str(), &attachment->m_db,
                          static_cast<short>(dpb.size()), dpb.data());
    std::fill(dpb.begin(), dpb.end(), '\0');
    if (failed(status)) {
        attachment->m_db = 0;
        throw client.error(kConnectFailed, status, &attachment->m_dataCodePage);
    }
    return attachment;
}

std::unique_ptr<FbAttachment> FbAttachment::create(const FbClient& client, const std::string& path,
                                                   const std::string& user,
                                                   const std::string& password, int pageSize,
                                                   int dialect) {
    AttachOptions options;
    options.database = path;
    options.user = user;
    std::unique_ptr<FbAttachment> attachment(new FbAttachment(client, options));
    std::string sql = "CREATE DATABASE " + stringLiteral(path) + " USER " + stringLiteral(user) +
                      " PASSWORD " + stringLiteral(password) + " PAGE_SIZE " +
                      std::to_string(pageSize) + " DEFAULT CHARACTER SET NONE";
    Status status{};
    isc_tr_handle none = 0;
    // The dialect the statement is sent in is the one the new database gets.
    client.dsqlExecuteImmediate(status, &attachment->m_db, &none, 0, sql.c_str(),
                                static_cast<unsigned short>(dialect), nullptr);
    if (failed(status)) {
        attachment->m_db = 0;
        throw client.error("Unable to create the database", status);
    }
    return attachment;
}

std::string FbAttachment::transactionParameters() const {
    std::string tpb;
    tpb += static_cast<char>(isc_tpb_version3);
    tpb += static_cast<char>(isc_tpb_write);
    if (m_options.isolation == Isolation::RepeatableRead) {
        tpb += static_cast<char>(isc_tpb_concurrency);
    } else {
        // The server has no dirty read; read committed is the nearest.
        tpb += static_cast<char>(isc_tpb_read_committed);
        tpb += static_cast<char>(isc_tpb_rec_version);
    }
    tpb += static_cast<char>(m_options.waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    return tpb;
}

void FbAttachment::executeImmediate(const std::string& statement) {
    FbTransaction tr(m_client, &m_db, transactionParameters());
    Status status{};
    m_client.dsqlExecuteImmediate(status, &m_db, tr.handle(), 0, statement.c_str(),
                                  static_cast<unsigned short>(m_options.dialect), nullptr);
    if (failed(status)) throw m_client.error(kExecuteFailed, status, &m_dataCodePage);
    tr.commit(false);
}

void FbAttachment::drop() {
    m_retained.reset();
    Status status{};
    m_client.dropDatabase(status, &m_db);
    if (failed(status))
        throw m_client.error("Unable to drop the database", status, &m_dataCodePage);
    m_db = 0;
}

Rows FbAttachment::query(const std::string& statement, const std::vector<std::string>& params) {
    return run(statement, params, true);
}

void FbAttachment::execute(const std::string& statement, const std::vector<std::string>& params) {
    run(statement, params, false);
}

Rows FbAttachment::run(const std::string& statement, const std::vector<std::string>& params,
                       bool wantRows) {
    // Each statement is its own transaction, so running it again after its
    // wait ended in a conflict redoes nothing twice: the first try was rolled
    // back whole, and the statement now sees the other transaction's commit.
    for (int attempt = 1;; ++attempt) {
        if (std::optional<Rows> rows = runOnce(statement, params, wantRows, attempt < kMostRuns))
            return std::move(*rows);
    }
}

std::optional<Rows> FbAttachment::runOnce(const std::string& statement,
                                          const std::vector<std::string>& params, bool wantRows,
                                          bool mayRunAgain) {
    if (!wantRows) return executeOnce(statement, params, mayRunAgain);
    std::unique_ptr<FbTransaction> own;
    FbTransaction& tr = transactionFor(own);
    // Only a transaction of the statement's own starts over cleanly: a
    // retained one holds the earlier statements' work.
    std::optional<Rows> rows =
        selectIn(tr, statement, params, mayRunAgain && own && m_options.waitOnLocks);
    if (rows) tr.commit(m_options.commitRetain);
    return rows;
}

std::optional<Rows> FbAttachment::executeOnce(const std::string& statement,
                                              const std::vector<std::string>& params,
                                              bool mayRunAgain) {
    std::unique_ptr<FbTransaction> own;
    FbTransaction& tr = transactionFor(own);
    // Over a slow link the time of a statement is its round trips: prepared
    // and executed in one exchange, with the values bound as the prepared
    // path binds them, an UPDATE costs the start, this and the commit.
    Sqlda in(static_cast<short>(params.size()));
    in.get()->sqld = static_cast<short>(params.size());
    bindAsText(in, params);

    Status status{};
    m_client.dsqlExecuteImmediate(status, &m_db, tr.handle(), 0, statement.c_str(),
                                  static_cast<unsigned short>(m_options.dialect),
                                  params.empty() ? nullptr : in.get());
    if (failed(status)) {
        if (mayRunAgain && own && m_options.waitOnLocks && updateConflict(status))
            return std::nullopt;
        throwExecuteFailure(tr, statement, params, status);
    }
    tr.commit(m_options.commitRetain);
    return Rows{};
}

void FbAttachment::throwExecuteFailure(FbTransaction& tr, const std::string& statement,
                                       const std::vector<std::string>& params,
                                       const ISC_STATUS* status) {
    // The one call does not say whether the text or its run failed, and the
    // operator's text does. A lost connection would fail any second call too
    // and say less than the first failure did.
    if (!m_client.error(std::string(), status, &m_dataCodePage).connectionLost()) {
        // Only on this path does the statement cost a prepare of its own,
        // which fails, with its own words, where the earlier prepare did.
        FbStatement st(m_client, &m_db);
        ResultBuffers out;
        prepare(st, tr, statement, out);
        Sqlda in(static_cast<short>(params.size()));
        bindParameters(st, in, params);
    }
    throw m_client.error(kExecuteFailed, status, &m_dataCodePage);
}

std::unique_ptr<FbTransaction> FbAttachment::beginTransaction() {
    return std::make_unique<FbTransaction>(m_client, &m_db, transactionParameters());
}

Rows FbAttachment::queryIn(FbTransaction& tr, const std::string& statement,
                           const std::vector<std::string>& params) {
    return *selectIn(tr, statement, params, false);
}

std::optional<Rows> FbAttachment::selectIn(FbTransaction& tr, const std::string& statement,
                                           const std::vector<std::string>& params,
                                           bool conflictMeansAgain) {
    FbStatement st(m_client, &m_db);
    ResultBuffers out;
    prepare(st, tr, statement, out);
    if (out.columnCount() == 0) throw DbError("The statement returns no result set");
    Sqlda in(static_cast<short>(params.size()));
    bindParameters(st, in, params);
    out.allocate();
    Status status{};
    m_client.dsqlExecute(status, tr.handle(), st.handle(), SQLDA_VERSION1,
                         params.empty() ? nullptr : in.get());
    if (failed(status)) {
        if (conflictMeansAgain && updateConflict(status)) return std::nullopt;
        throw m_client.error(kExecuteFailed, status, &m_dataCodePage);
    }
    Rows rows;
    rows.columnCount = out.columnCount();
    for (std::size_t i = 0; i < out.columnCount(); ++i)
        rows.columnText.push_back(columnEncoding(out.column(i)));
    fetchAll(st, tr, out, rows);
    return rows;
}

std::int64_t FbAttachment::executeIn(FbTransaction& tr, const std::string& statement,
                                     const std::vector<std::string>& params) {
    FbStatement st(m_client, &m_db);
    ResultBuffers out;
    prepare(st, tr, statement, out);
    Sqlda in(static_cast<short>(params.size()));
    bindParameters(st, in, params);
    Status status{};
    m_client.dsqlExecute(status, tr.handle(), st.handle(), SQLDA_VERSION1,
                         params.empty() ? nullptr : in.get());
    if (failed(status)) throw m_client.error(kExecuteFailed, status, &m_dataCodePage);
    return changedRows(st);
}

std::int64_t FbAttachment::changedRows(FbStatement& st) {
    const char items[] = {isc_info_sql_records};
    char answer[64] = {};
    Status status{};
    m_client.dsqlSqlInfo(status, st.handle(), sizeof items, items, sizeof answer, answer);
    if (failed(status)) throw m_client.error(kExecuteFailed, status, &m_dataCodePage);
    // isc_info_sql_records, its length, then one clause per kind of change:
    // its tag, a two-byte length and the count, lowest byte first.
    auto number = [](const char* p, int bytes) {
        std::uint64_t value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(p[i]);
        return value;
    };
    if (answer[0] != isc_info_sql_records) throw DbError("The server did not count the rows");
    const char* p = answer + 3;
    const char* const end = answer + sizeof answer;
    std::int64_t changed = 0;
    while (p + 3 <= end && *p != isc_info_end) {
        const char tag = *p;
        const int length = static_cast<int>(number(p + 1, 2));
        if (p + 3 + length > end) break;
        const auto count = static_cast<std::int64_t>(number(p + 3, length));
        if (tag == isc_info_req_update_count || tag == isc_info_req_delete_count ||
            tag == isc_info_req_insert_count) {
            changed += count;
        }
        p += 3 + length;
    }
    return changed;
}

FbTransaction& FbAttachment::transactionFor(std::unique_ptr<FbTransaction>& own) {
    if (!m_options.commitRetain) {
        own = std::make_unique<FbTransaction>(m_client, &m_db, transactionParameters());
        return *own;
    }
    if (!m_retained)
        m_retained = std::make_unique<FbTransaction>(m_client, &m_db, transactionParameters());
    return *m_retained;
}

void FbAttachment::prepare(FbStatement& st, FbTransaction& tr, const std::string& statement,
                           ResultBuffers& out) {
    Status status{};
    m_client.dsqlPrepare(status, tr.handle(), st.handle(), 0, statement.c_str(),
                         static_cast<unsigned short>(m_options.dialect), out.descriptor());
    if (failed(status)) throw m_client.error(kPrepareFailed, status, &m_dataCodePage);
    if (out.tooSmall()) {
        out.makeRoom();
        m_client.dsqlDescribe(status, st.handle(), SQLDA_VERSION1, out.descriptor());
        if (failed(status)) throw m_client.error(kPrepareFailed, status, &m_dataCodePage);
    }
}

void FbAttachment::bindParameters(FbStatement& st, Sqlda& in,
                                  const std::vector<std::string>& params) {
    Status status{};
    m_client.dsqlDescribeBind(status, st.handle(), SQLDA_VERSION1, in.get());
    if (failed(status)) throw m_client.error(kPrepareFailed, status, &m_dataCodePage);
    bindAsText(in, params);
}

void FbAttachment::fetchAll(FbStatement& st, FbTransaction& tr, ResultBuffers& out, Rows& rows) {
    Status status{};
    while (m_client.dsqlFetch(status, st.handle(), SQLDA_VERSION1, out.descriptor()) !=
           kNoMoreRows) {
        if (failed(status)) throw m_client.error(kFetchFailed, status, &m_dataCodePage);
        std::vector<std::optional<std::string>> row(out.columnCount());
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = columnValue(out, i, tr);
        rows.data.push_back(std::move(row));
    }
}

std::optional<std::string> FbAttachment::columnValue(const ResultBuffers& out, std::size_t i,
                                                     FbTransaction& tr) {
    if (out.isNull(i)) return std::nullopt;
    const XSQLVAR& column = out.column(i);
    if (sqlType(column) == SQL_BLOB)
        return BlobReader(m_client, &m_db, tr.handle(), blobId(column)).readAll();
    return valueToText(column, i + 1, m_options.trimChar);
}

}  // namespace db
