#include "FbAttachment.h"

#include <iberror.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>

#include "SqlText.h"

namespace db {

namespace {

constexpr const char* kConnectFailed = "Unable to connect to the database";
constexpr const char* kStartFailed = "Unable to start a transaction";
constexpr const char* kPrepareFailed = "Unable to prepare the statement";
constexpr const char* kExecuteFailed = "Unable to execute the statement";
constexpr const char* kFetchFailed = "Unable to fetch the rows";
constexpr const char* kCommitFailed = "Unable to commit the transaction";
constexpr const char* kBlobFailed = "Unable to read a blob value";

using Status = ISC_STATUS[ISC_STATUS_LENGTH];

bool failed(const Status& status) { return status[0] == 1 && status[1] != 0; }

// The descriptor area with its column buffers, owned together.
class Sqlda {
public:
    explicit Sqlda(short columns) { resize(columns); }

    void resize(short columns) {
        if (columns < 1) columns = 1;
        m_raw.assign(XSQLDA_LENGTH(static_cast<std::size_t>(columns)), 0);
        get()->version = SQLDA_VERSION1;
        get()->sqln = columns;
    }
    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(m_raw.data()); }
    XSQLVAR& var(int i) { return get()->sqlvar[i]; }
    short described() { return get()->sqld; }
    short capacity() { return get()->sqln; }

private:
    // operator new aligns the storage for the pointers inside XSQLDA.
    std::vector<unsigned char> m_raw;
};

std::string scaledToText(std::int64_t value, int scale) {
    bool negative = value < 0;
    unsigned long long magnitude = negative ? static_cast<unsigned long long>(-(value + 1)) + 1ULL
                                            : static_cast<unsigned long long>(value);
    std::string text = std::to_string(magnitude);
    if (scale < 0) {
        auto places = static_cast<std::size_t>(-scale);
        if (text.size() <= places) text.insert(0, places + 1 - text.size(), '0');
        text.insert(text.size() - places, 1, '.');
    } else if (scale > 0) {
        text.append(static_cast<std::size_t>(scale), '0');
    }
    return negative ? "-" + text : text;
}

std::string dateToText(ISC_DATE date) {
    // ISC dates count days from 17 November 1858; 40587 of them lead to 1970.
    using namespace std::chrono;
    year_month_day ymd{sys_days{days{static_cast<long>(date) - 40587}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    return text;
}

std::string timeToText(ISC_TIME time) {
    unsigned fraction = time % 10000;
    unsigned seconds = time / 10000;
    char text[24];
    if (fraction == 0) {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", seconds / 3600, seconds / 60 % 60,
                      seconds % 60, fraction);
    }
    return text;
}

std::string doubleToText(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The UTF-8 character sets, UNICODE_FSS and UTF8, take up to three and four
// bytes a character; every other one the tool meets takes its code page's.
int bytesPerCharacter(short subtype) {
    const int charset = subtype & 0xFF;
    return charset == 3 ? 3 : charset == 4 ? 4 : 1;
}

// A CHAR column of a UTF-8 character set (the catalogue's names among
// them) arrives padded to its width in bytes, three or four times its
// width in characters. Cut it back to the declared number of characters,
// so that a name reads padded to its column's width as it always has.
void cutToDeclaredWidth(std::string& text, short subtype, short byteLength) {
    const int width = bytesPerCharacter(subtype);
    if (width == 1) return;
    std::size_t characters = static_cast<std::size_t>(byteLength / width);
    std::size_t at = 0;
    for (std::size_t counted = 0; at < text.size() && counted < characters; ++counted) {
        auto lead = static_cast<unsigned char>(text[at]);
        at += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }
    if (at < text.size() && text.find_first_not_of(' ', at) == std::string::npos) text.resize(at);
}

template <typename T>
T load(const char* data) {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

class FbAttachment::Transaction {
public:
    Transaction(const FbClient& client, isc_db_handle* db, const std::string& tpb)
        : m_client(client) {
        Status status{};
        m_client.start_transaction(status, &m_handle, 1, db, static_cast<int>(tpb.size()),
                                   tpb.data());
        if (failed(status)) throw m_client.error(kStartFailed, status);
    }
    ~Transaction() {
        if (m_handle != 0) {
            Status status{};
            m_client.rollback_transaction(status, &m_handle);
        }
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    isc_tr_handle* handle() { return &m_handle; }

    void commit(bool retaining) {
        Status status{};
        if (retaining) {
            m_client.commit_retaining(status, &m_handle);
        } else {
            m_client.commit_transaction(status, &m_handle);
        }
        if (failed(status)) throw m_client.error(kCommitFailed, status);
    }

private:
    const FbClient& m_client;
    isc_tr_handle m_handle = 0;
};

namespace {

class Statement {
public:
    Statement(const FbClient& client, isc_db_handle* db) : m_client(client) {
        Status status{};
        m_client.dsql_allocate_statement(status, db, &m_handle);
        if (failed(status)) throw m_client.error(kPrepareFailed, status);
    }
    ~Statement() {
        if (m_handle != 0) {
            Status status{};
            m_client.dsql_free_statement(status, &m_handle, DSQL_drop);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    isc_stmt_handle* handle() { return &m_handle; }

private:
    const FbClient& m_client;
    isc_stmt_handle m_handle = 0;
};

void appendDpbString(std::string& dpb, char tag, const std::string& value, const char* what) {
    if (value.size() > 255) {
        // The value itself never goes into the text: it may be the password.
        throw DbError(std::string("The ") + what + " of the connection definition is too long");
    }
    dpb += tag;
    dpb += static_cast<char>(value.size());
    dpb += value;
}

}  // namespace

FbAttachment::FbAttachment(const FbClient& client, AttachOptions options)
    : m_client(client), m_options(std::move(options)) {}

FbAttachment::~FbAttachment() {
    m_retained.reset();
    if (m_db != 0) {
        Status status{};
        m_client.detach_database(status, &m_db);
    }
}

std::unique_ptr<FbAttachment> FbAttachment::attach(const FbClient& client,
                                                   const AttachOptions& options) {
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    if (!options.user.empty()) appendDpbString(dpb, isc_dpb_user_name, options.user, "User_Name");
    appendDpbString(dpb, isc_dpb_password, options.password, "Password");
    if (!options.role.empty())
        appendDpbString(dpb, isc_dpb_sql_role_name, options.role, "RoleName");
    if (options.charset) appendDpbString(dpb, isc_dpb_lc_ctype, *options.charset, "ServerCharSet");
    dpb += static_cast<char>(isc_dpb_sql_dialect);
    dpb += static_cast<char>(4);
    auto dialect = static_cast<std::uint32_t>(options.dialect);
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((dialect >> (8 * i)) & 0xFF);
    if (options.forcedWrites) {
        dpb += static_cast<char>(isc_dpb_force_write);
        dpb += static_cast<char>(1);
        dpb += static_cast<char>(*options.forcedWrites ? 1 : 0);
    }

    std::unique_ptr<FbAttachment> attachment(new FbAttachment(client, options));
    attachment->m_options.password.clear();  // not kept beyond the login
    Status status{};
    client.attach_database(status, 0, options.database.c_str(), &attachment->m_db,
                           static_cast<short>(dpb.size()), dpb.data());
    std::fill(dpb.begin(), dpb.end(), '\0');
    if (failed(status)) {
        attachment->m_db = 0;
        throw client.error(kConnectFailed, status);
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
    client.dsql_execute_immediate(status, &attachment->m_db, &none, 0, sql.c_str(),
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
    Transaction tr(m_client, &m_db, transactionParameters());
    Status status{};
    m_client.dsql_execute_immediate(status, &m_db, tr.handle(), 0, statement.c_str(),
                                    static_cast<unsigned short>(m_options.dialect), nullptr);
    if (failed(status)) throw m_client.error(kExecuteFailed, status);
    tr.commit(false);
}

void FbAttachment::drop() {
    m_retained.reset();
    Status status{};
    m_client.drop_database(status, &m_db);
    if (failed(status)) throw m_client.error("Unable to drop the database", status);
    m_db = 0;
}

Rows FbAttachment::query(const std::string& statement, const std::vector<std::string>& params) {
    return run(statement, params, true);
}

void FbAttachment::execute(const std::string& statement, const std::vector<std::string>& params) {
    run(statement, params, false);
}

namespace {

// The wait for another transaction's row ended because it committed: the
// server reports an update conflict and does not run the statement again.
bool updateConflict(const ISC_STATUS* status) {
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        if (p[0] == isc_arg_gds && p[1] == isc_update_conflict) return true;
        p += (p[0] == isc_arg_cstring) ? 3 : 2;
    }
    return false;
}

struct RunAgain {};

}  // namespace

Rows FbAttachment::run(const std::string& statement, const std::vector<std::string>& params,
                       bool wantRows) {
    // Each statement is its own transaction, so running it again after its
    // wait ended in a conflict redoes nothing twice: the first try was rolled
    // back whole, and the statement now sees the other transaction's commit.
    for (int attempt = 1;; ++attempt) {
        try {
            return runOnce(statement, params, wantRows, attempt < 5);
        } catch (const RunAgain&) {
        }
    }
}

Rows FbAttachment::runOnce(const std::string& statement, const std::vector<std::string>& params,
                           bool wantRows, bool mayRunAgain) {
    std::unique_ptr<Transaction> own;
    Transaction* tr = nullptr;
    if (m_options.commitRetain) {
        if (!m_retained)
            m_retained = std::make_unique<Transaction>(m_client, &m_db, transactionParameters());
        tr = m_retained.get();
    } else {
        own = std::make_unique<Transaction>(m_client, &m_db, transactionParameters());
        tr = own.get();
    }
    auto dialect = static_cast<unsigned short>(m_options.dialect);

    Statement st(m_client, &m_db);
    Sqlda out(20);
    Status status{};
    m_client.dsql_prepare(status, tr->handle(), st.handle(), 0, statement.c_str(), dialect,
                          out.get());
    if (failed(status)) throw m_client.error(kPrepareFailed, status);
    if (out.described() > out.capacity()) {
        out.resize(out.described());
        m_client.dsql_describe(status, st.handle(), SQLDA_VERSION1, out.get());
        if (failed(status)) throw m_client.error(kPrepareFailed, status);
    }
    if (wantRows && out.described() == 0) throw DbError("The statement returns no result set");

    Sqlda in(static_cast<short>(params.size() > 0 ? params.size() : 1));
    m_client.dsql_describe_bind(status, st.handle(), SQLDA_VERSION1, in.get());
    if (failed(status)) throw m_client.error(kPrepareFailed, status);
    if (static_cast<std::size_t>(in.described()) != params.size()) {
        throw DbError("The statement has " + std::to_string(in.described()) + " parameter(s) but " +
                      std::to_string(params.size()) + " value(s) were given");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].size() > static_cast<std::size_t>(std::numeric_limits<short>::max())) {
            throw DbError("A parameter value is too long (" + std::to_string(params[i].size()) +
                          " bytes)");
        }
        XSQLVAR& v = in.var(static_cast<int>(i));
        // Every value goes in as text of character set NONE: its bytes
        // reach the server unchanged and the server converts to the
        // column's type, as it would for a literal.
        v.sqltype = SQL_TEXT;
        v.sqlsubtype = 0;
        v.sqlscale = 0;
        v.sqllen = static_cast<short>(params[i].size());
        v.sqldata = const_cast<char*>(params[i].data());
        v.sqlind = nullptr;
    }

    // Buffers for the output columns.
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(out.described()));
    std::vector<short> indicators(buffers.size());
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        XSQLVAR& v = out.var(static_cast<int>(i));
        std::size_t size =
            static_cast<std::size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
        buffers[i].assign(size < 8 ? 8 : size + 8, 0);
        v.sqldata = buffers[i].data();
        v.sqlind = &indicators[i];
        v.sqltype = static_cast<short>(v.sqltype | 1);
    }

    m_client.dsql_execute(status, tr->handle(), st.handle(), SQLDA_VERSION1,
                          params.empty() ? nullptr : in.get());
    if (failed(status)) {
        if (mayRunAgain && own && m_options.waitOnLocks && updateConflict(status)) throw RunAgain{};
        throw m_client.error(kExecuteFailed, status);
    }

    Rows rows;
    rows.columnCount = buffers.size();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        XSQLVAR& v = out.var(static_cast<int>(i));
        const int type = v.sqltype & ~1;
        rows.columnText.push_back((type == SQL_TEXT || type == SQL_VARYING) &&
                                          bytesPerCharacter(v.sqlsubtype) > 1
                                      ? ColumnText::Utf8
                                      : ColumnText::CodePage);
    }
    if (wantRows) {
        for (;;) {
            ISC_STATUS rc = m_client.dsql_fetch(status, st.handle(), SQLDA_VERSION1, out.get());
            if (rc == 100) break;
            if (failed(status)) throw m_client.error(kFetchFailed, status);
            std::vector<std::optional<std::string>> row(buffers.size());
            for (std::size_t i = 0; i < buffers.size(); ++i) {
                XSQLVAR& v = out.var(static_cast<int>(i));
                if (indicators[i] < 0) continue;
                const char* data = v.sqldata;
                switch (v.sqltype & ~1) {
                    case SQL_TEXT: {
                        std::string text(data, static_cast<std::size_t>(v.sqllen));
                        cutToDeclaredWidth(text, v.sqlsubtype, v.sqllen);
                        if (m_options.trimChar) {
                            std::size_t end = text.find_last_not_of(' ');
                            text.erase(end == std::string::npos ? 0 : end + 1);
                        }
                        row[i] = std::move(text);
                        break;
                    }
                    case SQL_VARYING: {
                        auto length = load<unsigned short>(data);
                        row[i] = std::string(data + 2, length);
                        break;
                    }
                    case SQL_SHORT:
                        row[i] = scaledToText(load<short>(data), v.sqlscale);
                        break;
                    case SQL_LONG:
                        row[i] = scaledToText(load<ISC_LONG>(data), v.sqlscale);
                        break;
                    case SQL_INT64:
                        row[i] = scaledToText(load<ISC_INT64>(data), v.sqlscale);
                        break;
                    case SQL_FLOAT:
                        row[i] = doubleToText(load<float>(data));
                        break;
                    case SQL_DOUBLE:
                    case SQL_D_FLOAT:
                        row[i] = doubleToText(load<double>(data));
                        break;
                    case SQL_TYPE_DATE:
                        row[i] = dateToText(load<ISC_DATE>(data));
                        break;
                    case SQL_TYPE_TIME:
                        row[i] = timeToText(load<ISC_TIME>(data));
                        break;
                    case SQL_TIMESTAMP: {
                        auto ts = load<ISC_TIMESTAMP>(data);
                        row[i] =
                            dateToText(ts.timestamp_date) + " " + timeToText(ts.timestamp_time);
                        break;
                    }
                    case SQL_BOOLEAN:
                        row[i] = load<unsigned char>(data) != 0 ? "True" : "False";
                        break;
                    case SQL_BLOB: {
                        ISC_QUAD id = load<ISC_QUAD>(data);
                        isc_blob_handle blob = 0;
                        m_client.open_blob2(status, &m_db, tr->handle(), &blob, &id, 0, nullptr);
                        if (failed(status)) throw m_client.error(kBlobFailed, status);
                        std::string text;
                        char segment[8192];
                        for (;;) {
                            unsigned short got = 0;
                            ISC_STATUS brc =
                                m_client.get_segment(status, &blob, &got, sizeof segment, segment);
                            if (brc != 0 && brc != isc_segment) break;
                            text.append(segment, got);
                        }
                        bool readFailed = status[1] != 0 && status[1] != isc_segstr_eof &&
                                          status[1] != isc_segment;
                        Status closeStatus{};
                        m_client.close_blob(closeStatus, &blob);
                        if (readFailed) throw m_client.error(kBlobFailed, status);
                        row[i] = std::move(text);
                        break;
                    }
                    case SQL_NULL:
                        break;
                    default:
                        throw DbError("Column " + std::to_string(i + 1) +
                                      " has a type the tool cannot read (" +
                                      std::to_string(v.sqltype & ~1) + ")");
                }
            }
            rows.data.push_back(std::move(row));
        }
    }
    tr->commit(m_options.commitRetain);
    return rows;
}

}  // namespace db
