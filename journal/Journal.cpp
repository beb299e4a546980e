#include "journal/Journal.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace journal {

namespace {

constexpr int kFormatVersion = 2;
constexpr std::chrono::milliseconds kBusyTimeout{2000};
// A place is written at most this often: a run does thousands of statements a second on a
// small database, and the journal must not slow it.
constexpr std::chrono::milliseconds kPlaceInterval{200};

// The first version's tables, as its files hold them: a new file is made as a first version's
// and brought up to date as an old one is, so that both are the same file.
const char* const kSchemaVersion1 = R"(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  server TEXT NOT NULL, file_id TEXT NOT NULL, created TEXT NOT NULL, database_name TEXT NOT NULL,
  old_code TEXT NOT NULL, new_code TEXT NOT NULL, merge INTEGER NOT NULL,
  account_attribution INTEGER NOT NULL, center_vendor INTEGER NOT NULL,
  user_name TEXT NOT NULL, host TEXT NOT NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL,
  attempts INTEGER NOT NULL, state TEXT NOT NULL,
  pass TEXT NOT NULL, table_name TEXT NOT NULL, column_name TEXT NOT NULL, failure TEXT NOT NULL,
  pid INTEGER NOT NULL, process_started TEXT NOT NULL, boot_id TEXT NOT NULL
);
CREATE TABLE passed_over (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  position INTEGER NOT NULL,
  table_name TEXT NOT NULL,
  PRIMARY KEY (run_id, position)
);
PRAGMA user_version = 1;
)";

// Plan runs: a run's kind and the chain it belongs to, the plan as begun (a table of its own:
// a plan may be large, and the runs are read often), and the units done, one row each.
const char* const kUpgradeToVersion2 = R"(
ALTER TABLE runs ADD COLUMN kind TEXT NOT NULL DEFAULT 'update';
ALTER TABLE runs ADD COLUMN parent_id INTEGER REFERENCES runs(id);
ALTER TABLE runs ADD COLUMN title TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN plan_key TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN units_total INTEGER NOT NULL DEFAULT 0;
CREATE TABLE plans (
  run_id INTEGER PRIMARY KEY REFERENCES runs(id),
  plan_text TEXT NOT NULL
);
CREATE TABLE units (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  unit TEXT NOT NULL,
  UNIQUE (run_id, unit)
);
PRAGMA user_version = 2;
)";

const char* const kRunColumns =
    "id, server, file_id, created, database_name, old_code, new_code, merge, "
    "account_attribution, center_vendor, user_name, host, started_at, ended_at, attempts, "
    "state, pass, table_name, column_name, failure, pid, process_started, boot_id, kind, "
    "parent_id, title, plan_key, units_total, "
    "(SELECT COUNT(*) FROM units WHERE units.run_id = runs.id)";

const std::pair<RunKind, const char*> kKindKeys[] = {
    {RunKind::Update, "update"},
    {RunKind::Plan, "plan"},
    {RunKind::Chain, "chain"},
};

const std::pair<State, const char*> kStateKeys[] = {
    {State::Running, "running"},
    {State::Finished, "finished"},
    {State::Failed, "failed"},
    {State::Terminated, "terminated"},
    {State::ConnectionLost, "connection-lost"},
    {State::Abandoned, "abandoned"},
};

std::string systemError(int error) { return std::strerror(error); }

std::string now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::string firstLineOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel's start time of a process (in clock ticks since boot), which tells a process from
// a later one that was given the same id; empty when there is no such process or it has ended
// and waits only to be reaped.
std::string processStart(std::int64_t pid) {
    const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
    // The command's name comes in parentheses and may hold blanks and parentheses itself.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> after{std::istream_iterator<std::string>(fields),
                                   std::istream_iterator<std::string>()};
    // after[0] is field 3 (the state), so field 22 (the start time) is after[19].
    if (after.size() < 20 || after[0] == "Z" || after[0] == "X") return {};
    return after[19];
}

// Who and where this process is, as a run records it.
struct Process {
    std::int64_t pid = 0;
    std::string started;
    std::string bootId;
    std::string host;
    std::string user;

    static Process self() {
        Process p;
        p.pid = ::getpid();
        p.started = processStart(p.pid);
        p.bootId = firstLineOf("/proc/sys/kernel/random/boot_id");
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0) p.host = host;
        if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
            p.user = pw->pw_name;
        else
            p.user = std::to_string(::geteuid());
        return p;
    }
};

// Makes the folder and those above it that are missing, each readable by its owner alone: the
// journal names the databases and codes the operator worked on.
void makeFolder(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) == 0) continue;
        const int error = errno;
        struct stat seen {};
        if (error == EEXIST && ::stat(made.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode)) continue;
        throw Unusable("無法建立資料夾 " + made.string() + "：" +
                       systemError(error == EEXIST ? ENOTDIR : error));
    }
}

struct CloseDatabase {
    void operator()(sqlite3* db) const { ::sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseDatabase>;

// The operator's reason for a failure of the library, with the journal's path in it.
std::string reason(sqlite3* db, int code, const std::filesystem::path& file) {
    const std::string path = file.string();
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return path + " 被另一個程式鎖住";
        case SQLITE_NOTADB:
            return path + " 不是異動紀錄檔";
        case SQLITE_CORRUPT:
            return path + " 已損壞";
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_PERM: {
            const int error = db != nullptr ? ::sqlite3_system_errno(db) : 0;
            return "無法寫入 " + path + "：" +
                   (error != 0 ? systemError(error) : std::string(::sqlite3_errstr(code)));
        }
        default:
            return path + "：" + (db != nullptr ? ::sqlite3_errmsg(db) : ::sqlite3_errstr(code));
    }
}

class Statement {
public:
    Statement(sqlite3* db, const std::filesystem::path& file, const char* sql)
        : m_db(db), m_file(file) {
        check(::sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr));
    }
    ~Statement() { ::sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, const std::string& text) {
        check(::sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()),
                                  SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int index, std::int64_t number) {
        check(::sqlite3_bind_int64(m_statement, index, number));
        return *this;
    }
    Statement& bind(int index, std::optional<std::int64_t> number) {
        if (number) return bind(index, *number);
        check(::sqlite3_bind_null(m_statement, index));
        return *this;
    }
    // Ready to be run again with new values.
    void reset() { ::sqlite3_reset(m_statement); }
    // True while there is a row to read.
    bool step() {
        const int code = ::sqlite3_step(m_statement);
        if (code == SQLITE_ROW) return true;
        if (code == SQLITE_DONE) return false;
        check(code);
        return false;
    }
    std::string text(int column) const {
        const auto* bytes = ::sqlite3_column_text(m_statement, column);
        if (bytes == nullptr) return {};
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(::sqlite3_column_bytes(m_statement, column)));
    }
    std::int64_t number(int column) const { return ::sqlite3_column_int64(m_statement, column); }
    std::optional<std::int64_t> optionalNumber(int column) const {
        if (::sqlite3_column_type(m_statement, column) == SQLITE_NULL) return std::nullopt;
        return number(column);
    }

private:
    void check(int code) const {
        if (code != SQLITE_OK) throw Unusable(reason(m_db, code, m_file));
    }

    sqlite3* m_db;
    const std::filesystem::path& m_file;
    sqlite3_stmt* m_statement = nullptr;
};

void execute(sqlite3* db, const std::filesystem::path& file, const char* sql) {
    const int code = ::sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) throw Unusable(reason(db, code, file));
}

// An IMMEDIATE transaction: the write lock is taken at its start, so that a busy journal is
// found before anything is half-written; rolled back unless committed.
class WriteTransaction {
public:
    WriteTransaction(sqlite3* db, const std::filesystem::path& file) : m_db(db), m_file(file) {
        execute(m_db, m_file, "BEGIN IMMEDIATE");
    }
    ~WriteTransaction() {
        if (!m_committed) ::sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;
    void commit() {
        execute(m_db, m_file, "COMMIT");
        m_committed = true;
    }

private:
    sqlite3* m_db;
    const std::filesystem::path& m_file;
    bool m_committed = false;
};

State stateOf(const std::string& key, const std::filesystem::path& file) {
    for (const auto& [state, name] : kStateKeys) {
        if (key == name) return state;
    }
    throw Unusable(file.string() + " 有無法辨認的紀錄（狀態 " + key + "）");
}

const char* keyOf(State state) {
    for (const auto& [s, name] : kStateKeys) {
        if (s == state) return name;
    }
    return "running";
}

RunKind kindOf(const std::string& key, const std::filesystem::path& file) {
    for (const auto& [kind, name] : kKindKeys) {
        if (key == name) return kind;
    }
    throw Unusable(file.string() + " 有無法辨認的紀錄（種類 " + key + "）");
}

const char* keyOf(RunKind kind) {
    for (const auto& [k, name] : kKindKeys) {
        if (k == kind) return name;
    }
    return "update";
}

// Only the runs not yet closed: a start asks at every first operation, and a journal of years
// must cost it no more than a new one.
constexpr const char* kOpenRuns = "WHERE state NOT IN ('finished', 'abandoned') ";

std::string withoutTrailingBlanks(const std::string& code) {
    const std::size_t end = code.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : code.substr(0, end + 1);
}

}  // namespace

bool Database::sameAs(const Database& other) const {
    if (server != other.server || fileId != other.fileId || created != other.created) return false;
    // A server that reports no file id leaves the creation date alone, and a copy of the file
    // keeps it: then only a file named alike is taken for the same one.
    return !fileId.empty() || name == other.name;
}

bool Run::unfinished() const {
    if (state == State::Finished || state == State::Abandoned || inProgress) return false;
    // A plan's first unit may be under way whatever the place says, and running the plan again
    // redoes nothing recorded done.
    if (kind != RunKind::Update) return true;
    // Ended by the tool itself before any UPDATE was sent (a catalogue read failed, the
    // connection went before the first statement): nothing is half-done. A run killed outright
    // keeps Running, and may have done one statement before its first place was written; a
    // finish of it that ends before its own first statement has no place to write either, and
    // leaves that statement just as done.
    return state == State::Running || !place.pass.empty() || attempts > 1;
}

std::string_view stateKey(State state) { return keyOf(state); }

std::string_view kindKey(RunKind kind) { return keyOf(kind); }

struct Journal::Impl {
    // What reached() was told last of a run and what of it is on disk.
    struct Progress {
        Place newest;
        bool unwritten = false;
        bool written = false;
        std::string writtenPass;
        std::chrono::steady_clock::time_point writtenAt;
    };

    std::filesystem::path file;
    Connection db;
    std::chrono::milliseconds lockWait = kBusyTimeout;
    // Kept prepared: a plan records a unit per phase of every table.
    std::unique_ptr<Statement> addUnit;
    Process self = Process::self();
    bool synced = false;
    std::map<std::int64_t, Progress> progress;

    void fail(int code) const { throw Unusable(reason(db.get(), code, file)); }

    void exec(const char* sql) const { execute(db.get(), file, sql); }

    // Ends of runs reach the disk before the call returns; places only with the next sync, so
    // that a statement costs no flush of its own. Either way a kill leaves the file whole.
    void sync(bool full) {
        if (synced == full) return;
        exec(full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
        synced = full;
    }

    std::int64_t number(const char* sql) const {
        Statement s(db.get(), file, sql);
        return s.step() ? s.number(0) : 0;
    }

    // What the file holds: its format version and which of the journal's tables it has.
    struct Contents {
        std::int64_t version = 0;
        bool runs = false, passedOver = false, plans = false, units = false, any = false;
        bool empty() const { return !any && version == 0; }
    };
    // Read as one snapshot: another program may be making or upgrading the file meanwhile,
    // and a version read before its change with tables read after it is neither file.
    Contents contents(bool inTransaction) const;
    // Makes the tables of a new or empty file unless another program made them since it was
    // read; true when this one made them.
    bool create() const;
    // Readers and writers no longer wait on each other. Other programs that have the file
    // open keep the switch waiting; left undone past the busy timeout, the journal works as
    // it is, only with more waiting.
    void writeAheadLog() const;

    void open(std::chrono::milliseconds busyTimeout, bool readOnly = false);
    void check(bool readOnly);
    void upgrade() const;
    // Goes on with a copy of the file in memory, which may be written as the file may not.
    void readFromCopy();
    // The runs `where` picks (its placeholders bound by `bind`), newest first.
    std::vector<Run> load(const std::string& where,
                          const std::function<void(Statement&)>& bind = {}) const;
    std::vector<Run> load(const std::string& where, std::int64_t id) const {
        return load(where, [id](Statement& s) { s.bind(1, id); });
    }
    bool inProgress(const Run& run, const Statement& row) const;
    // Throws RunInProgress for a run on `database` whose program, not this one, runs now.
    void refuseWhileAnotherRunsOn(const Database& database) const;
    void writePlace(std::int64_t id, const Place& place);
    std::int64_t insertRun(const Database& database, const Request& request, RunKind kind,
                           std::optional<std::int64_t> parent, const std::string& title,
                           const std::string& planKey, std::size_t unitsTotal);
    bool exists(std::int64_t id) const;
};

void Journal::Impl::open(std::chrono::milliseconds busyTimeout, bool readOnly) {
    if (!readOnly) makeFolder(file.parent_path());
    std::error_code ec;
    const bool existed = std::filesystem::exists(file, ec);
    if (existed && !readOnly) {
        // The library would quietly open a read-only file read-only; the operator must hear
        // now, not at the first run, that nothing can be recorded.
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) throw Unusable("無法寫入 " + file.string() + "：" + systemError(errno));
        ::close(fd);
    }
    // Without it, each connection takes memory for twenty pages at its first read, which a chain's
    // connection, one a database, never fills. Before the library's first use in the process, or
    // it has no effect (and says so, which changes nothing here).
    [[maybe_unused]] static const int pageCache =
        ::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    sqlite3* handle = nullptr;
    const int flags = readOnly ? SQLITE_OPEN_READONLY
                               : SQLITE_OPEN_READWRITE | (existed ? 0 : SQLITE_OPEN_CREATE);
    const int code = ::sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    db.reset(handle);
    if (code != SQLITE_OK) fail(code);
    // A run reads and writes a few pages; left to its default, the cache would grow to two
    // megabytes with the check below reading a journal of years, and a chain holds a
    // connection for each of its databases. A file this cannot be said of is the check's to
    // name.
    ::sqlite3_exec(db.get(), "PRAGMA cache_size = -64", nullptr, nullptr, nullptr);
    ::sqlite3_busy_timeout(db.get(), static_cast<int>(busyTimeout.count()));
    lockWait = busyTimeout;
    check(readOnly);
    sync(true);
}

void Journal::Impl::readFromCopy() {
    sqlite3* handle = nullptr;
    const int opened = ::sqlite3_open(":memory:", &handle);
    Connection copy(handle);
    if (opened != SQLITE_OK) fail(opened);
    sqlite3_backup* backup = ::sqlite3_backup_init(copy.get(), "main", db.get(), "main");
    if (backup == nullptr) fail(::sqlite3_errcode(copy.get()));
    ::sqlite3_backup_step(backup, -1);
    const int copied = ::sqlite3_backup_finish(backup);
    if (copied != SQLITE_OK) fail(copied);
    db = std::move(copy);
}

Journal::Impl::Contents Journal::Impl::contents(bool inTransaction) const {
    if (!inTransaction) exec("BEGIN");
    Contents c;
    try {
        c.version = number("PRAGMA user_version");
        Statement tables(db.get(), file, "SELECT name FROM sqlite_master WHERE type = 'table'");
        while (tables.step()) {
            const std::string name = tables.text(0);
            c.runs = c.runs || name == "runs";
            c.passedOver = c.passedOver || name == "passed_over";
            c.plans = c.plans || name == "plans";
            c.units = c.units || name == "units";
            c.any = true;
        }
    } catch (...) {
        if (!inTransaction) ::sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (!inTransaction) exec("COMMIT");
    return c;
}

bool Journal::Impl::create() const {
    {
        WriteTransaction create(db.get(), file);
        // Read again under the write lock: programs started together each find the file
        // empty, and only the first to take the lock may make its tables.
        if (!contents(true).empty()) {
            create.commit();
            return false;
        }
        exec(kSchemaVersion1);
        exec(kUpgradeToVersion2);
        create.commit();
    }
    writeAheadLog();
    return true;
}

void Journal::Impl::writeAheadLog() const {
    // The library does not wait on other connections for this switch as it does for a lock.
    const auto until = std::chrono::steady_clock::now() + lockWait;
    for (;;) {
        const int code =
            ::sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK) return;
        if ((code & 0xff) != SQLITE_BUSY && (code & 0xff) != SQLITE_LOCKED) fail(code);
        if (std::chrono::steady_clock::now() >= until) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Reads before it writes: a file that is not a journal of ours, or one that is damaged, is left
// exactly as it was found, for whoever can still save what it holds.
void Journal::Impl::check(bool readOnly) {
    Contents c = contents(false);
    if (c.version > kFormatVersion) {
        throw Unusable(file.string() + " 由較新版本的程式建立（格式版本 " +
                       std::to_string(c.version) + "，本程式只認得到版本 " +
                       std::to_string(kFormatVersion) + "）");
    }
    {
        Statement quick(db.get(), file, "PRAGMA quick_check");
        const std::string verdict = quick.step() ? quick.text(0) : std::string("ok");
        if (verdict != "ok") throw Unusable(file.string() + " 已損壞（" + verdict + "）");
    }
    if (c.empty()) {
        if (readOnly) readFromCopy();
        if (create()) return;
        // Another program made it meanwhile: it is checked as any journal found made.
        c = contents(false);
    }
    const bool first = c.runs && c.passedOver;
    // Its tables may already be the new ones: another program may have brought it up to date
    // since its version was read.
    if (c.version == 1 && first) {
        if (readOnly) readFromCopy();
        upgrade();
        return;
    }
    if (c.version != kFormatVersion || !first || !c.plans || !c.units)
        throw Unusable(file.string() + " 不是異動紀錄檔（其中是別的資料表）");
    // Taking the write lock once now tells a journal another program holds from a usable one
    // before the first run depends on it. A reader needs no write lock.
    if (readOnly) return;
    // One made while others held it open may have been left out of the log a moment ago:
    // without it a power cut between two syncs could break the file.
    std::string mode;
    {
        Statement current(db.get(), file, "PRAGMA journal_mode");
        if (current.step()) mode = current.text(0);
    }
    if (mode != "wal") writeAheadLog();
    WriteTransaction probe(db.get(), file);
    probe.commit();
}

// In place, every run kept: a run an older version left half-done is offered and finished as
// it was before.
void Journal::Impl::upgrade() const {
    WriteTransaction up(db.get(), file);
    if (number("PRAGMA user_version") == 1) exec(kUpgradeToVersion2);
    up.commit();
}

bool Journal::Impl::inProgress(const Run& run, const Statement& row) const {
    if (run.state != State::Running || run.host != self.host || self.bootId.empty()) return false;
    if (row.text(22) != self.bootId) return false;
    const std::string started = row.text(21);
    return !started.empty() && processStart(row.number(20)) == started;
}

std::vector<Run> Journal::Impl::load(const std::string& where,
                                     const std::function<void(Statement&)>& bind) const {
    std::map<std::int64_t, std::vector<std::string>> passedOver;
    {
        Statement s(db.get(), file,
                    "SELECT run_id, table_name FROM passed_over ORDER BY run_id, position");
        while (s.step()) passedOver[s.number(0)].push_back(s.text(1));
    }
    const std::string sql =
        std::string("SELECT ") + kRunColumns + " FROM runs " + where + " ORDER BY id DESC";
    Statement s(db.get(), file, sql.c_str());
    if (bind) bind(s);
    std::vector<Run> runs;
    while (s.step()) {
        Run r;
        r.id = s.number(0);
        r.database = {s.text(1), s.text(2), s.text(3), s.text(4)};
        r.request = {s.text(5), s.text(6), s.number(7) != 0, s.number(8) != 0, s.number(9) != 0};
        r.user = s.text(10);
        r.host = s.text(11);
        r.startedAt = s.text(12);
        r.endedAt = s.text(13);
        r.attempts = static_cast<int>(s.number(14));
        r.state = stateOf(s.text(15), file);
        r.place = {s.text(16), s.text(17), s.text(18)};
        r.failure = s.text(19);
        if (auto found = passedOver.find(r.id); found != passedOver.end())
            r.passedOver = found->second;
        r.inProgress = inProgress(r, s);
        r.kind = kindOf(s.text(23), file);
        r.parentId = s.optionalNumber(24);
        r.title = s.text(25);
        r.planKey = s.text(26);
        r.unitsTotal = static_cast<std::size_t>(s.number(27));
        r.unitsDone = static_cast<std::size_t>(s.number(28));
        runs.push_back(std::move(r));
    }
    return runs;
}

void Journal::Impl::writePlace(std::int64_t id, const Place& place) {
    sync(false);
    Statement s(db.get(), file,
                "UPDATE runs SET pass = ?, table_name = ?, column_name = ? "
                "WHERE id = ? AND state = 'running'");
    s.bind(1, place.pass).bind(2, place.table).bind(3, place.column).bind(4, id).step();
}

std::int64_t Journal::Impl::insertRun(const Database& database, const Request& request,
                                      RunKind kind, std::optional<std::int64_t> parent,
                                      const std::string& title, const std::string& planKey,
                                      std::size_t unitsTotal) {
    Statement s(db.get(), file,
                "INSERT INTO runs (server, file_id, created, database_name, old_code, new_code, "
                "merge, account_attribution, center_vendor, user_name, host, started_at, "
                "ended_at, attempts, state, pass, table_name, column_name, failure, pid, "
                "process_started, boot_id, kind, parent_id, title, plan_key, units_total) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', 1, 'running', '', '', '', '', "
                "?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, database.server).bind(2, database.fileId).bind(3, database.created);
    s.bind(4, database.name).bind(5, request.oldCode).bind(6, request.newCode);
    s.bind(7, std::int64_t{request.merge}).bind(8, std::int64_t{request.accountAttribution});
    s.bind(9, std::int64_t{request.centerVendor}).bind(10, self.user).bind(11, self.host);
    s.bind(12, now()).bind(13, self.pid).bind(14, self.started).bind(15, self.bootId);
    s.bind(16, std::string(keyOf(kind))).bind(17, parent).bind(18, title).bind(19, planKey);
    s.bind(20, static_cast<std::int64_t>(unitsTotal));
    s.step();
    return ::sqlite3_last_insert_rowid(db.get());
}

bool Journal::Impl::exists(std::int64_t id) const {
    Statement s(db.get(), file, "SELECT 1 FROM runs WHERE id = ?");
    s.bind(1, id);
    return s.step();
}

std::filesystem::path Journal::defaultPath() {
    std::filesystem::path state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
        state = xdg;
    } else {
        // An empty HOME is none: a relative path would put the journal in whatever folder the
        // program was started from.
        const char* home = std::getenv("HOME");
        if (home == nullptr || *home == '\0') {
            const passwd* pw = ::getpwuid(::geteuid());
            home = pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "/";
        }
        state = std::filesystem::path(home) / ".local" / "state";
    }
    return state / "quorlan" / "journal.sqlite";
}

Journal::Journal(const std::filesystem::path& file) : Journal(file, kBusyTimeout) {}

Journal::Journal(const std::filesystem::path& file, std::chrono::milliseconds busyTimeout)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->file = file;
    m_impl->open(busyTimeout);
}

Journal::Journal(const std::filesystem::path& file, ReadOnly) : m_impl(std::make_unique<Impl>()) {
    m_impl->file = file;
    m_impl->open(kBusyTimeout, true);
}

Journal::~Journal() = default;

std::int64_t Journal::begin(const Database& database, const Request& request) {
    Impl& j = *m_impl;
    j.sync(true);
    WriteTransaction update(j.db.get(), j.file);
    j.refuseWhileAnotherRunsOn(database);
    const std::int64_t id =
        j.insertRun(database, request, RunKind::Update, std::nullopt, "", "", 0);
    update.commit();
    return id;
}

namespace {

std::string inProgressText(const Run& other) {
    const std::string what =
        other.title.empty() ? other.request.oldCode + " -> " + other.request.newCode : other.title;
    return "another program is changing this database now: run " + std::to_string(other.id) + " (" +
           what + ", begun " + other.startedAt + " by " + other.user +
           "); nothing was changed here, run the same command again once it has ended";
}

}  // namespace

RunInProgress::RunInProgress(Run other)
    : std::runtime_error(inProgressText(other)), m_other(std::move(other)) {}

// This program's own runs do not count: it runs one at a time on a database, and a record of
// its own left running (its end could not be written) must not stop its next one.
void Journal::Impl::refuseWhileAnotherRunsOn(const Database& database) const {
    Statement mine(db.get(), file,
                   "SELECT 1 FROM runs WHERE id = ? AND pid = ? AND process_started = ?");
    for (Run& r : load(std::string(kOpenRuns) + "AND state = 'running'")) {
        if (!r.inProgress || !r.database.sameAs(database)) continue;
        mine.reset();
        mine.bind(1, r.id).bind(2, self.pid).bind(3, self.started);
        if (!mine.step()) throw RunInProgress(std::move(r));
    }
}

std::int64_t Journal::beginPlan(const Database& database, const Request& summary, RunKind kind,
                                const std::string& title, const std::string& planKey,
                                const std::string& planText, std::size_t unitsTotal,
                                std::optional<std::int64_t> parent) {
    // An update run is the window's to finish; one begun here would be offered to it.
    if (kind == RunKind::Update) throw std::logic_error("beginPlan() needs a plan or chain run");
    Impl& j = *m_impl;
    j.sync(true);
    WriteTransaction plan(j.db.get(), j.file);
    // Under the write lock: of two programs beginning at once, the second sees the first.
    j.refuseWhileAnotherRunsOn(database);
    const std::int64_t id =
        j.insertRun(database, summary, kind, parent, title, planKey, unitsTotal);
    Statement s(j.db.get(), j.file, "INSERT INTO plans (run_id, plan_text) VALUES (?, ?)");
    s.bind(1, id).bind(2, planText).step();
    plan.commit();
    return id;
}

void Journal::unitDone(std::int64_t id, const std::string& unit) {
    Impl& j = *m_impl;
    // One statement of its own, committed and synced: the least the disk can be asked for a
    // record that must survive a power cut.
    j.sync(true);
    if (!j.addUnit) {
        j.addUnit = std::make_unique<Statement>(
            j.db.get(), j.file,
            "INSERT OR IGNORE INTO units (run_id, unit) SELECT id, ? FROM runs WHERE id = ?");
    }
    Statement& s = *j.addUnit;
    s.reset();
    s.bind(1, unit).bind(2, id).step();
    if (::sqlite3_changes(j.db.get()) == 0 && !j.exists(id))
        throw Unusable(j.file.string() + " 沒有編號 " + std::to_string(id) + " 的異動");
}

void Journal::beginAttempt(std::int64_t id) {
    Impl& j = *m_impl;
    j.sync(true);
    j.progress.erase(id);
    WriteTransaction attempt(j.db.get(), j.file);
    // Read again under the write lock: the operator may have sat over the question for as long
    // as another program took to finish, close or take up the run, or to begin a later one on
    // its codes. Two finishes at once would each move rows the other is moving.
    const std::optional<Run> found = run(id);
    if (!found) throw Unusable(j.file.string() + " 沒有編號 " + std::to_string(id) + " 的異動");
    if (found->state == State::Finished) throw NotFinishable("它已經完成");
    if (found->state == State::Abandoned) throw NotFinishable("它已經放棄");
    if (found->inProgress) throw NotFinishable("另一個程式正在完成它");
    j.refuseWhileAnotherRunsOn(found->database);
    if (found->kind == RunKind::Update) {
        if (const std::vector<Run> later = laterRunsInvolvingItsCodes(*found); !later.empty()) {
            throw NotFinishable("之後在此資料庫又有異動（紀錄 " + std::to_string(later.front().id) +
                                "）涉及其中的代號");
        }
    }
    Statement s(j.db.get(), j.file,
                "UPDATE runs SET state = 'running', attempts = attempts + 1, ended_at = '', "
                "failure = '', host = ?, pid = ?, process_started = ?, boot_id = ? WHERE id = ?");
    s.bind(1, j.self.host).bind(2, j.self.pid).bind(3, j.self.started).bind(4, j.self.bootId);
    s.bind(5, id).step();
    if (::sqlite3_changes(j.db.get()) == 0)
        throw Unusable(j.file.string() + " 沒有編號 " + std::to_string(id) + " 的異動");
    Statement clear(j.db.get(), j.file, "DELETE FROM passed_over WHERE run_id = ?");
    clear.bind(1, id).step();
    attempt.commit();
}

void Journal::reached(std::int64_t id, const Place& place) {
    Impl::Progress& p = m_impl->progress[id];
    p.newest = place;
    const auto at = std::chrono::steady_clock::now();
    if (p.written && place.pass == p.writtenPass && at - p.writtenAt < kPlaceInterval) {
        p.unwritten = true;
        return;
    }
    try {
        m_impl->writePlace(id, place);
        p.written = true;
        p.unwritten = false;
        p.writtenPass = place.pass;
        p.writtenAt = at;
    } catch (const std::exception&) {
        // The run goes on: its end is written whole, and a place lost here only makes a later
        // "at or after" say less.
        p.unwritten = true;
    }
}

void Journal::finished(std::int64_t id, const std::vector<std::string>& passedOver) noexcept {
    Impl& j = *m_impl;
    try {
        // Not synced on its own: a finished run that a power cut sends back to "running" is
        // offered for finishing, and finishing it again changes nothing. The next synced write
        // takes it to the disk.
        j.sync(false);
        WriteTransaction end(j.db.get(), j.file);
        Statement s(j.db.get(), j.file,
                    "UPDATE runs SET state = 'finished', ended_at = ?, failure = '' WHERE id = ?");
        s.bind(1, now()).bind(2, id).step();
        if (auto p = j.progress.find(id); p != j.progress.end() && p->second.unwritten) {
            Statement place(j.db.get(), j.file,
                            "UPDATE runs SET pass = ?, table_name = ?, column_name = ? "
                            "WHERE id = ?");
            place.bind(1, p->second.newest.pass).bind(2, p->second.newest.table);
            place.bind(3, p->second.newest.column).bind(4, id).step();
        }
        Statement clear(j.db.get(), j.file, "DELETE FROM passed_over WHERE run_id = ?");
        clear.bind(1, id).step();
        std::int64_t position = 0;
        for (const std::string& table : passedOver) {
            Statement add(
                j.db.get(), j.file,
                "INSERT INTO passed_over (run_id, position, table_name) VALUES (?, ?, ?)");
            add.bind(1, id).bind(2, ++position).bind(3, table).step();
        }
        end.commit();
    } catch (...) {
        // Never the run's failure: the operator already has its outcome on the screen.
    }
    j.progress.erase(id);
}

void Journal::stopped(std::int64_t id, State state, const Place& place,
                      const std::string& failure) noexcept {
    Impl& j = *m_impl;
    try {
        Place where = place;
        if (where.pass.empty()) {
            if (auto p = j.progress.find(id); p != j.progress.end()) where = p->second.newest;
        }
        j.sync(true);
        // A finish that stopped before its first statement changed nothing: the place an
        // earlier attempt left is still where the run's work stands, and without it the run
        // would pass for one that never got to change anything.
        Statement s(j.db.get(), j.file,
                    "UPDATE runs SET state = ?1, ended_at = ?2, failure = ?3, "
                    "pass = CASE WHEN ?4 = '' THEN pass ELSE ?4 END, "
                    "table_name = CASE WHEN ?4 = '' THEN table_name ELSE ?5 END, "
                    "column_name = CASE WHEN ?4 = '' THEN column_name ELSE ?6 END "
                    "WHERE id = ?7");
        s.bind(1, std::string(keyOf(state))).bind(2, now()).bind(3, failure);
        s.bind(4, where.pass).bind(5, where.table).bind(6, where.column).bind(7, id).step();
    } catch (...) {
        // As finished(): the record may say less, the run is not the worse for it.
    }
    j.progress.erase(id);
}

Run Journal::abandon(std::int64_t id, std::vector<Run>* closedWithIt) {
    Impl& j = *m_impl;
    j.sync(true);
    // Read under the write lock: a run killed mid-way stays Running when a finish takes it up,
    // and a close decided on what was read before would end the finish under way.
    WriteTransaction close(j.db.get(), j.file);
    const std::optional<Run> found = run(id);
    if (!found) throw std::runtime_error("沒有編號 " + std::to_string(id) + " 的異動紀錄");
    if (!found->unfinished()) {
        // The one left: ended by the tool before its first statement, with nothing half-done.
        const char* why = found->inProgress                 ? "正在進行中"
                          : found->state == State::Finished ? "已經完成"
                          : found->state == State::Abandoned
                              ? "已經放棄"
                              : "在第一個敘述之前就結束，沒有改動資料";
        throw std::runtime_error("編號 " + std::to_string(id) + " 的異動" + why +
                                 "，不是未完成的異動");
    }
    Statement s(j.db.get(), j.file, "UPDATE runs SET state = 'abandoned' WHERE id = ?");
    s.bind(1, id).step();
    // A chain closed for good closes its databases' runs left unfinished with it: else the same
    // command would begin a new chain and carry each of them on, the one closed notwithstanding.
    if (found->kind == RunKind::Chain) {
        for (Run& child : m_impl->load("WHERE parent_id = ?", id)) {
            if (!child.unfinished()) continue;
            Statement c(j.db.get(), j.file, "UPDATE runs SET state = 'abandoned' WHERE id = ?");
            c.bind(1, child.id).step();
            if (closedWithIt != nullptr) closedWithIt->push_back(std::move(child));
        }
    }
    close.commit();
    return *found;
}

std::vector<Run> Journal::runs() const { return m_impl->load(""); }

std::optional<Run> Journal::run(std::int64_t id) const {
    std::vector<Run> found = m_impl->load("WHERE id = ?", id);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<std::string> Journal::unitsDone(std::int64_t id) const {
    Statement s(m_impl->db.get(), m_impl->file,
                "SELECT unit FROM units WHERE run_id = ? ORDER BY rowid");
    s.bind(1, id);
    std::vector<std::string> units;
    while (s.step()) units.push_back(s.text(0));
    return units;
}

std::string Journal::planText(std::int64_t id) const {
    Statement s(m_impl->db.get(), m_impl->file, "SELECT plan_text FROM plans WHERE run_id = ?");
    s.bind(1, id);
    return s.step() ? s.text(0) : std::string();
}

std::optional<Run> Journal::unfinishedOn(const Database& database) const {
    // The window can finish an update run only.
    for (Run& r : m_impl->load(std::string(kOpenRuns) + "AND kind = 'update'")) {
        if (r.database.sameAs(database) && r.unfinished()) return std::move(r);
    }
    return std::nullopt;
}

std::vector<Run> Journal::unfinishedPlansOn(const Database& database) const {
    std::vector<Run> plans;
    for (Run& r : m_impl->load(std::string(kOpenRuns) + "AND kind <> 'update'")) {
        if (r.database.sameAs(database) && r.unfinished()) plans.push_back(std::move(r));
    }
    return plans;
}

std::optional<Run> Journal::unfinishedPlanOn(const Database& database,
                                             const std::string& planKey) const {
    const auto byKey = [&planKey](Statement& s) { s.bind(1, planKey); };
    for (Run& r :
         m_impl->load(std::string(kOpenRuns) + "AND kind <> 'update' AND plan_key = ?", byKey)) {
        if (r.database.sameAs(database) && r.unfinished()) return std::move(r);
    }
    return std::nullopt;
}

std::vector<Run> Journal::laterRunsInvolvingItsCodes(const Run& run) const {
    const std::string oldCode = withoutTrailingBlanks(run.request.oldCode);
    const std::string newCode = withoutTrailingBlanks(run.request.newCode);
    auto involved = [&](const std::string& code) {
        const std::string c = withoutTrailingBlanks(code);
        return c == oldCode || c == newCode;
    };
    std::vector<Run> later;
    for (Run& r : runs()) {
        if (r.id > run.id && r.database.sameAs(run.database) &&
            (r.kind != RunKind::Update || involved(r.request.oldCode) ||
             involved(r.request.newCode)))
            later.push_back(std::move(r));
    }
    return later;
}

}  // namespace journal
