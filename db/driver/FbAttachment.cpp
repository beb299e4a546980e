#include "db/driver/FbAttachment.h"

#include <cstdint>

#include "db/driver/DriverMessages.h"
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
    client.attachDatabase(status, 0, options.database.c_str(), &attachment->m_db,
                          static_cast<short>(dpb.size()), dpb.data());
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
        throw;
    }
}

void FbAttachment::executeImmediate(const std::string& text) {
    FbTransaction tr(m_client, &m_db, transactionParameters());
    statement(text).executeUnprepared(tr);
    commit(tr, false, text);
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
        FbStatement st = statement(text);
        if (wantRows) return select(st, tr, params, conflictMeansAgain);
        try {
            if (st.executeImmediate(tr, params, conflictMeansAgain)) return Rows{};
        } catch (DbError& e) {
            if (e.connectionLost()) e.setOutcomeUnknown();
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
