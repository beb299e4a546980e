#include "db/driver/FbAttachment.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "db/AsciiText.h"
#include "db/driver/DriverMessages.h"
#include "db/driver/FbLogin.h"
#include "db/driver/FbStatement.h"
#include "db/driver/FbStatus.h"

namespace db {

namespace {

// A statement whose waits keep ending in update conflicts (other
// transactions keep committing changes to its rows) runs at most this many
// times; then the operator sees the last conflict.
constexpr int kMostRuns = 5;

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

// A number in an information buffer: `bytes` bytes, lowest first.
std::uint32_t infoNumber(const char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

// The file id in lowercase hex. Firebird sends it as hex text already (the
// file's device and inode, 32 digits from a Firebird 3 server on Linux),
// taken as it is; bytes that are not such text are written out in hex.
std::string fileIdText(const char* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const std::string_view id(bytes, length);
    if (id.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos)
        return toLowerAscii(id);
    std::string hex;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::string timestampText(const FbClient& client, const char* bytes) {
    // The two halves travel as numbers lowest byte first, whatever the
    // server's own byte order.
    ISC_TIMESTAMP timestamp{};
    timestamp.timestamp_date = static_cast<ISC_DATE>(infoNumber(bytes, 4));
    timestamp.timestamp_time = static_cast<ISC_TIME>(infoNumber(bytes + 4, 4));
    std::tm tm{};
    client.decodeTimestamp(&timestamp, &tm);
    char text[80];  // room for any int in each field, as the compiler counts
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

}  // namespace

FbAttachment::FbAttachment(const FbClient& client, AttachOptions options)
    : m_client(client), m_options(std::move(options)), m_dataCodePage(m_options.dataCodePage) {}

FbAttachment::~FbAttachment() {
    m_procedure.reset();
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
    logIn(status, [&](Status& attempt) {
        attachment->m_db = 0;
        client.attachDatabase(attempt, 0, options.database.c_str(), &attachment->m_db,
                              static_cast<short>(dpb.size()), dpb.data());
    });
    std::fill(dpb.begin(), dpb.end(), '\0');
    if (failed(status)) {
        attachment->m_db = 0;
        throw client.error(kConnectFailed, status, &attachment->m_dataCodePage);
    }
    return attachment;
}

std::unique_ptr<FbAttachment> FbAttachment::adopt(const FbClient& client,
                                                  const AttachOptions& options, isc_db_handle db) {
    std::unique_ptr<FbAttachment> attachment(new FbAttachment(client, options));
    attachment->m_options.password.clear();
    attachment->m_db = db;
    return attachment;
}

std::string FbAttachment::transactionParameters(bool autocommit) const {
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
    if (autocommit) tpb += static_cast<char>(isc_tpb_autocommit);
    return tpb;
}

FbStatement FbAttachment::statement(const std::string& text) {
    return FbStatement(m_client, &m_db, text,
                       {m_options.dialect, &m_dataCodePage, m_options.trimChar});
}

void FbAttachment::commit(FbTransaction& tr, bool retaining, const std::string& statement) {
    try {
        tr.commit(retaining);
    } catch (DbError& e) {
        e.setStatementText(statement);
        if (e.connectionLost()) e.setOutcomeUnknown();
        // A refused commit (a commit trigger's exception) leaves the
        // statement's work in the transaction: kept, the next statement's
        // commit would carry in a change the operator was told had failed.
        // The retained transaction holds nothing else uncommitted.
        if (&tr == m_retained.get()) m_retained.reset();
        throw;
    }
}

void FbAttachment::executeImmediate(const std::string& text) {
    FbTransaction tr(m_client, &m_db, transactionParameters());
    statement(text).executeUnprepared(tr);
    commit(tr, false, text);
}

const FileIdentity& FbAttachment::fileIdentity() {
    if (m_fileIdentity) return *m_fileIdentity;
    const char items[] = {static_cast<char>(fb_info_db_file_id),
                          static_cast<char>(isc_info_creation_date)};
    char answer[256] = {};
    Status status{};
    m_client.databaseInfo(status, &m_db, sizeof items, items, sizeof answer, answer);
    if (failed(status)) throw m_client.error(kIdentifyFailed, status, &m_dataCodePage);
    // One clause per item: its tag, a two-byte length, the value. An item
    // the server does not know comes back as isc_info_error and stays empty
    // here: what to make of a database known by half is the caller's call.
    FileIdentity identity;
    const char* p = answer;
    const char* const end = answer + sizeof answer;
    while (p + 3 <= end && *p != isc_info_end && *p != isc_info_truncated) {
        const auto tag = static_cast<unsigned char>(*p);
        const std::size_t length = infoNumber(p + 1, 2);
        const char* value = p + 3;
        if (value + length > end) break;
        if (tag == fb_info_db_file_id) identity.fileId = fileIdText(value, length);
        if (tag == isc_info_creation_date && length == 8)
            identity.created = timestampText(m_client, value);
        p = value + length;
    }
    m_fileIdentity = std::move(identity);
    return *m_fileIdentity;
}

isc_db_handle FbAttachment::release() {
    m_procedure.reset();
    m_retained.reset();
    const isc_db_handle db = m_db;
    m_db = 0;
    return db;
}

Rows FbAttachment::query(const std::string& statement, const std::vector<std::string>& params) {
    return run(statement, params, true);
}

void FbAttachment::execute(const std::string& statement, const std::vector<std::string>& params) {
    run(statement, params, false);
}

void FbAttachment::beginProcedure() { m_inProcedure = true; }

void FbAttachment::endProcedure() {
    m_inProcedure = false;
    endProcedureTransaction();
}

void FbAttachment::abandonProcedureTransaction(const DbError& failure) {
    // The server's commit at the end of the statement may be what failed (a
    // commit trigger's exception), after the statement did its work, which
    // then stays in the transaction for the next statement's commit to carry
    // in. Every statement before it was committed, and a statement that
    // failed on its own left nothing: the rollback loses nothing. A lost
    // connection takes the transaction with it.
    if (!failure.connectionLost()) m_procedure.reset();
}

void FbAttachment::endProcedureTransaction() {
    // Gone from here whatever the commit does: a failed one leaves it to be
    // rolled back, which undoes nothing the server has committed.
    std::unique_ptr<FbTransaction> tr = std::move(m_procedure);
    if (tr) tr->commit(false);
}

bool FbAttachment::inSharedTransaction() const {
    return m_inProcedure && m_options.isolation != Isolation::RepeatableRead;
}

FbTransaction& FbAttachment::procedureTransaction(const std::string& statement) {
    if (m_procedure &&
        std::chrono::steady_clock::now() - m_procedureStarted >= kLongestProcedureTransaction) {
        try {
            endProcedureTransaction();
        } catch (const DbError&) {
            // Nothing in it waited for this commit. A connection that is
            // gone fails the start below, in the words a statement of its
            // own would have met.
        }
    }
    if (!m_procedure) {
        try {
            m_procedure =
                std::make_unique<FbTransaction>(m_client, &m_db, transactionParameters(true));
        } catch (DbError& e) {
            e.setStatementText(statement);
            throw;
        }
        m_procedureStarted = std::chrono::steady_clock::now();
    }
    return *m_procedure;
}

Rows FbAttachment::run(const std::string& statement, const std::vector<std::string>& params,
                       bool wantRows) {
    // A try whose wait ended in a conflict left nothing behind: the server
    // undid it whole (its own transaction, or in the procedure's its
    // statement), and the statement run again sees the other transaction's
    // commit, under read committed even in the procedure's transaction.
    for (int attempt = 1;; ++attempt) {
        if (std::optional<Rows> rows = runOnce(statement, params, wantRows, attempt < kMostRuns))
            return std::move(*rows);
    }
}

std::optional<Rows> FbAttachment::runOnce(const std::string& text,
                                          const std::vector<std::string>& params, bool wantRows,
                                          bool mayRunAgain) {
    if (inSharedTransaction()) {
        FbTransaction& tr = procedureTransaction(text);
        const bool conflictMeansAgain = mayRunAgain && m_options.waitOnLocks;
        // No commit here: the server made it at the end of the statement's
        // own exchange.
        try {
            FbStatement st = statement(text);
            if (wantRows) return select(st, tr, params, conflictMeansAgain);
            try {
                if (st.executeImmediate(tr, params, conflictMeansAgain)) return Rows{};
            } catch (DbError& e) {
                if (e.connectionLost()) e.setOutcomeUnknown();
                throw;
            }
        } catch (const DbError& e) {
            abandonProcedureTransaction(e);
            throw;
        }
        return std::nullopt;
    }
    std::unique_ptr<FbTransaction> own;
    FbTransaction& tr = transactionFor(own);
    // Only a transaction of the statement's own starts over cleanly: a
    // retained one holds the earlier statements' work.
    const bool conflictMeansAgain = mayRunAgain && own && m_options.waitOnLocks;
    std::optional<Rows> rows;
    {
        // The statement goes before the commit: the transaction ends with
        // nothing of it open.
        FbStatement st = statement(text);
        if (wantRows) {
            rows = select(st, tr, params, conflictMeansAgain);
        } else if (st.executeImmediate(tr, params, conflictMeansAgain)) {
            rows = Rows{};
        }
    }
    if (rows) commit(tr, m_options.commitRetain, text);
    return rows;
}

std::unique_ptr<FbTransaction> FbAttachment::beginTransaction() {
    return std::make_unique<FbTransaction>(m_client, &m_db, transactionParameters());
}

Rows FbAttachment::queryIn(FbTransaction& tr, const std::string& text,
                           const std::vector<std::string>& params) {
    FbStatement st = statement(text);
    return *select(st, tr, params, false);
}

std::optional<Rows> FbAttachment::select(FbStatement& st, FbTransaction& tr,
                                         const std::vector<std::string>& params,
                                         bool conflictMeansAgain) {
    st.prepare(tr);
    if (st.columnCount() == 0) {
        DbError e("The statement returns no result set");
        e.setStatementText(st.text());
        throw e;
    }
    st.bind(params);
    if (!st.execute(tr, conflictMeansAgain)) return std::nullopt;
    return st.fetchAll(tr);
}

std::int64_t FbAttachment::executeIn(FbTransaction& tr, const std::string& text,
                                     const std::vector<std::string>& params) {
    FbStatement st = statement(text);
    st.prepare(tr);
    st.bind(params);
    st.execute(tr, false);
    return st.changedRows();
}

std::unique_ptr<FbStatement> FbAttachment::prepare(const std::string& text) {
    if (inSharedTransaction()) return prepareIn(procedureTransaction(text), text);
    // Outside a procedure the prepare only reads the catalogue: a
    // transaction of its own is rolled back, the retained one kept.
    std::unique_ptr<FbTransaction> own;
    return prepareIn(transactionFor(own), text);
}

std::unique_ptr<FbStatement> FbAttachment::prepareIn(FbTransaction& tr, const std::string& text) {
    auto st = std::make_unique<FbStatement>(
        m_client, &m_db, text,
        FbStatementSettings{m_options.dialect, &m_dataCodePage, m_options.trimChar});
    st->prepare(tr);
    // A cursor opened by one run would still be open at the next.
    if (st->columnCount() > 0) {
        DbError e("The statement returns a result set");
        e.setStatementText(text);
        throw e;
    }
    st->describeMarkers();
    return st;
}

std::optional<std::int64_t> FbAttachment::executePrepared(FbStatement& st,
                                                          const std::vector<std::string>& params,
                                                          bool countRows) {
    st.bindValues(params);
    // As run() does for a text: a try whose wait ended in a conflict left
    // nothing behind and runs again.
    for (int attempt = 1;; ++attempt) {
        const bool mayRunAgain = attempt < kMostRuns && m_options.waitOnLocks;
        if (inSharedTransaction()) {
            FbTransaction& tr = procedureTransaction(st.text());
            try {
                if (!st.execute(tr, mayRunAgain)) continue;
            } catch (DbError& e) {
                if (e.connectionLost()) e.setOutcomeUnknown();
                abandonProcedureTransaction(e);
                throw;
            }
            if (!countRows) return std::nullopt;
            try {
                return st.changedRows();
            } catch (const DbError&) {
                // The server committed the statement with its run; a link
                // lost since fails the next statement, as it would have
                // after ExecuteCommand.
                return std::nullopt;
            }
        }
        std::unique_ptr<FbTransaction> own;
        FbTransaction& tr = transactionFor(own);
        // Only a transaction of the statement's own starts over cleanly: a
        // retained one holds the earlier statements' work.
        if (!st.execute(tr, mayRunAgain && own)) continue;
        std::optional<std::int64_t> changed;
        if (countRows) changed = st.changedRows();
        commit(tr, m_options.commitRetain, st.text());
        return changed;
    }
}

std::optional<std::int64_t> FbAttachment::executePreparedIn(FbTransaction& tr, FbStatement& st,
                                                            const std::vector<std::string>& params,
                                                            bool countRows) {
    st.bindValues(params);
    st.execute(tr, false);
    if (!countRows) return std::nullopt;
    return st.changedRows();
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

}  // namespace db
