// Lists the updates the run journal holds, newest first (single requests and plans of many),
// and closes for good one left half-done that nobody will finish.

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "QuorlanVersion.h"
#include "journal/Journal.h"
#include "programs/support/CommandLine.h"
#include "programs/support/JsonWriter.h"
#include "programs/support/StandardOutput.h"
#include "programs/support/UsageError.h"

namespace {

// Turns the command line into one Options value, then runs one of two commands whose result is the
// exit status. Listing opens the journal read only, keeps the runs that pass the filters and hands
// them to the text or the JSON printer; closing opens it for writing and prints what the closed
// runs left half-done. Both look for the journal file first: an absent one means an empty list or
// no such run, while one that cannot be read travels as journal::Unusable up to main and ends in
// status 3.
constexpr const char* kProgram = "quorlan-history";
// Shares the value 1 with kNotWritten. The command given tells them apart: abandon() returns only
// this one, list() only the other.
constexpr int kNoSuchRun = 1;
constexpr int kNotWritten = 1;
constexpr int kUsage = 2;
constexpr int kUnusable = 3;

// `abandon` chooses the command: set, main closes that run; unset, it lists. An unset `database`
// means no filter by name.
struct Options {
    bool unfinished = false;
    bool json = false;
    std::optional<std::string> database;
    std::optional<std::int64_t> abandon;
    bool version = false;
    bool help = false;
};

// Takes the whole text as a positive decimal number or throws. from_chars skips no blanks and
// accepts no plus sign, so "12" gives 12, while "", " 12", "+12", "12x", "0", "-3" and a number
// too large for 64 bits are all refused.
std::int64_t runId(const std::string& text) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size() || id <= 0)
        throw tool_support::UsageError("--abandon needs a run's number, not '" + text + "'");
    return id;
}

// The callbacks fill `options` while line.parse() runs, so the rule on combinations can only be
// checked after it. A false result from parse() is taken as the request for help.
Options parse(int argc, char** argv) {
    Options options;
    tool_support::CommandLine line;
    line.flag({"--unfinished"}, [&] { options.unfinished = true; });
    line.flag({"--json"}, [&] { options.json = true; });
    line.option({"--database"}, [&](const std::string& name) { options.database = name; });
    line.option({"--abandon"}, [&](const std::string& id) { options.abandon = runId(id); });
    line.flag({"--version"}, [&] { options.version = true; });
    line.help({"--help", "-h"});
    options.help = !line.parse(argc, argv);
    // Refused rather than ignored, since closing a run is final and the filters would have no say
    // in which one is closed. It is checked before main looks at `help`, so such a line ends in
    // status 2 even with --help.
    if (options.abandon && (options.unfinished || options.json || options.database))
        throw tool_support::UsageError("--abandon takes no other option");
    return options;
}

// The stream is the caller's choice: standard output when help was asked for, standard error after
// a wrong command line. The path shown is the same defaultPath() that both commands open.
void usage(std::ostream& out) {
    out << "usage: " << kProgram << " [--unfinished] [--json] [--database NAME]\n"
        << "       " << kProgram << " --abandon ID\n"
        << "Lists the vendor code updates recorded in\n  "
        << journal::Journal::defaultPath().string()
        << "\nnewest first: when, who, on which database, the request (for a plan: its title and\n"
        << "how many of its units are done), how it ended and where it stopped.\n"
        << "--unfinished     only the updates left half-done (not finished, not abandoned,\n"
        << "                 not running right now)\n"
        << "--database NAME  only those on the database NAME: as the connection names it,\n"
        << "                 or its file name alone\n"
        << "--json           one JSON array of the runs instead of text\n"
        << "--abandon ID     closes the unfinished update ID for good and says what it left\n"
        << "                 half-done\n"
        << "--version  prints the version; --help  prints this\n"
        << "Exit codes: 0 done, 1 no such unfinished update or the list could not be\n"
        << "written, 2 a wrong command line, 3 the journal cannot be read.\n";
}

// The database's file name: what follows the server and the last folder of the name the
// connection gives ("shop:/data/pos.fdb" -> "pos.fdb").
std::string fileName(const std::string& name) {
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept. The colon is cut second, for names without a folder: "shop:pos.fdb" passes the first
    // step unchanged and leaves "pos.fdb".
    std::string file = name.substr(name.find_last_of("/\\") + 1);
    return file.substr(file.find_last_of(':') + 1);
}

// Only the recorded name is shortened, never the one asked for: "pos.fdb" finds
// "shop:/data/pos.fdb", but "/data/pos.fdb" does not. A bare file name can therefore match
// databases on several servers. Case counts.
bool isOn(const journal::Run& run, const std::string& database) {
    return run.database.name == database || fileName(run.database.name) == database;
}

// State::Running alone does not say that a run is still going: without inProgress it is shown as
// one that ended part way.
std::string stateWords(const journal::Run& run) {
    switch (run.state) {
        case journal::State::Running:
            return run.inProgress ? "進行中" : "中途結束";
        case journal::State::Finished:
            return "已完成";
        case journal::State::Failed:
            return "失敗";
        case journal::State::Terminated:
            return "被要求結束";
        case journal::State::ConnectionLost:
            return "連線中斷";
        case journal::State::Abandoned:
            return "已放棄";
    }
    // Reached only for a value outside the cases above. Having no default lets a compiler that
    // checks switches point out a new state that has no words yet.
    return {};
}

// Filters nothing itself: `unfinishedOnly` only picks the sentence for an empty list, which is
// also what an absent journal leads to.
void printText(const std::vector<journal::Run>& runs, bool unfinishedOnly) {
    if (runs.empty()) {
        std::cout << (unfinishedOnly ? "沒有未完成的異動。\n" : "沒有異動紀錄。\n");
        return;
    }
    for (const journal::Run& r : runs) {
        std::cout << "編號 " << r.id << "  " << r.startedAt << "  " << r.user << "@" << r.host
                  << "\n  資料庫：" << r.database.name;
        if (!r.database.server.empty()) std::cout << "（伺服器 " << r.database.server << "）";
        std::cout << "\n  " << journal::kindText(r.kind) << "：";
        // A single request is told by its two codes, the other kinds by their title; only those
        // others get a progress line below.
        if (r.kind == journal::RunKind::Update)
            std::cout << r.request.oldCode << " → " << r.request.newCode;
        else
            std::cout << r.title;
        std::cout << "（" << journal::modeText(r.request) << "）\n";
        if (r.parentId) std::cout << "  屬於：編號 " << *r.parentId << "\n";
        if (r.kind != journal::RunKind::Update)
            std::cout << "  進度：" << journal::unitsText(r) << "\n";
        std::cout << "  結果：" << stateWords(r);
        if (r.attempts > 1) std::cout << "，共 " << r.attempts << " 次嘗試";
        if (r.unfinished()) std::cout << "（未完成）";
        if (!r.endedAt.empty()) std::cout << "，結束於 " << r.endedAt;
        std::cout << "\n";
        // Printed for every state but Finished, so a run still in progress also shows how far it
        // has come.
        if (r.state != journal::State::Finished)
            std::cout << "  停在：" << journal::whereStoppedText(r) << "\n";
        // Does not depend on the state: a finished run can have passed tables over too. The
        // separator goes before each name but the first, as in "A、B、C".
        if (!r.passedOver.empty()) {
            std::cout << "  略過的資料表：";
            for (std::size_t i = 0; i < r.passedOver.size(); ++i)
                std::cout << (i == 0 ? "" : "、") << r.passedOver[i];
            std::cout << "\n";
        }
    }
}

// Builds the whole array in memory and writes it in one go, so a failure while building leaves no
// half array on standard output. Every run carries the same keys whatever its kind, and no runs
// give an empty array, so a script needs no special case.
void printJson(const std::vector<journal::Run>& runs) {
    tool_support::JsonWriter json;
    json.beginArray();
    for (const journal::Run& r : runs) {
        json.beginObject();
        json.key("id");
        json.value(r.id);
        json.key("kind");
        json.value(journal::kindKey(r.kind));
        json.key("title");
        json.value(r.title);
        json.key("parent");
        // The key is written either way, with null for a run that belongs to no other.
        if (r.parentId)
            json.value(*r.parentId);
        else
            json.null();
        json.key("unitsDone");
        json.value(static_cast<std::int64_t>(r.unitsDone));
        json.key("unitsTotal");
        json.value(static_cast<std::int64_t>(r.unitsTotal));
        json.key("database");
        json.beginObject();
        json.key("server");
        json.value(r.database.server);
        json.key("fileId");
        json.value(r.database.fileId);
        json.key("created");
        json.value(r.database.created);
        json.key("name");
        json.value(r.database.name);
        json.endObject();
        json.key("request");
        json.beginObject();
        json.key("oldCode");
        json.value(r.request.oldCode);
        json.key("newCode");
        json.value(r.request.newCode);
        json.key("merge");
        json.value(r.request.merge);
        json.key("accountAttribution");
        json.value(r.request.accountAttribution);
        json.key("centerVendor");
        json.value(r.request.centerVendor);
        json.endObject();
        json.key("user");
        json.value(r.user);
        json.key("host");
        json.value(r.host);
        json.key("startedAt");
        json.value(r.startedAt);
        json.key("endedAt");
        json.value(r.endedAt);
        json.key("attempts");
        json.value(std::int64_t{r.attempts});
        json.key("state");
        json.value(journal::stateKey(r.state));
        json.key("place");
        json.beginObject();
        json.key("pass");
        json.value(r.place.pass);
        json.key("table");
        json.value(r.place.table);
        json.key("column");
        json.value(r.place.column);
        json.endObject();
        json.key("failure");
        json.value(r.failure);
        json.key("passedOver");
        json.beginArray();
        for (const std::string& table : r.passedOver) json.value(table);
        json.endArray();
        // Given beside the state because Running covers both a run under way and one that ended
        // part way; a reader needs both values to tell them apart, as stateWords() does.
        json.key("inProgress");
        json.value(r.inProgress);
        json.key("unfinished");
        json.value(r.unfinished());
        json.endObject();
    }
    json.endArray();
    std::cout << json.text() << "\n";
}

// Whether there is a journal to read. Looking makes none (an operator who never ran an update
// has none), but a journal that cannot be looked at is not one that is absent: taken for none,
// it would tell the operator nothing was left half-done.
bool journalExists(const std::filesystem::path& file) {
    std::error_code ec;
    // A missing file gives false and leaves `ec` clear. Only a lookup that itself fails, such as
    // in a folder that may not be searched, sets it and ends in status 3.
    const bool exists = std::filesystem::exists(file, ec);
    if (ec) throw journal::Unusable(file.string() + "：" + ec.message());
    return exists;
}

// The filters add up: with both --unfinished and --database a run must pass the two. Nothing is
// sorted here, so the order shown is the one runs() gives.
int list(const Options& options) {
    std::vector<journal::Run> shown;
    const std::filesystem::path file = journal::Journal::defaultPath();
    if (journalExists(file)) {
        // Read only: a journal an older version wrote, brought up to date by a listing, would be
        // one that version can no longer read, and an empty one would be made a journal.
        for (journal::Run& r : journal::Journal(file, journal::Journal::ReadOnly{}).runs()) {
            if (options.unfinished && !r.unfinished()) continue;
            if (options.database && !isOn(r, *options.database)) continue;
            // Moved only after both filters have read the run, as `r` is not to be used
            // afterwards.
            shown.push_back(std::move(r));
        }
    }
    if (options.json)
        printJson(shown);
    else
        printText(shown, options.unfinished);
    // A list that never arrived is no list of nothing: a script asking for the unfinished runs
    // would take it for none.
    if (const std::optional<std::string> lost = tool_support::standardOutputLost()) {
        // Goes to standard error, the only stream left to tell it on, and the status keeps a
        // script from trusting what it received.
        std::cerr << "異動清單無法寫到標準輸出（" << *lost << "）\n";
        return kNotWritten;
    }
    return 0;
}

int abandon(std::int64_t id) {
    const std::filesystem::path file = journal::Journal::defaultPath();
    // Answered before the journal is opened for writing: with no file there can be no run of that
    // number.
    if (!journalExists(file)) {
        std::cerr << "沒有編號 " << id << " 的異動紀錄\n";
        return kNoSuchRun;
    }
    journal::Journal records(file);
    // Declared outside the try so that both results can still be printed after it.
    std::optional<journal::Run> closed;
    std::vector<journal::Run> withIt;
    try {
        closed = records.abandon(id, &withIt);
    } catch (const journal::Unusable&) {
        // Has to stand before the runtime_error handler, so that an unreadable journal reaches
        // main and ends in 3 instead of being reported here as no such run.
        throw;
    } catch (const std::runtime_error& e) {
        std::cerr << e.what() << "\n";
        return kNoSuchRun;
    }
    // Both handlers leave the function, so this point is reached only once abandon() has returned.
    std::cout << journal::halfDoneText(*closed) << "\n";
    for (const journal::Run& run : withIt)
        std::cout << "一併放棄：" << journal::halfDoneText(run) << "\n";
    return 0;
}

}  // namespace

// The command line has a try of its own, as only its errors are followed by the usage text. Help
// and version are answered before the journal is touched, so they work even when it cannot be
// read; help wins over version, and either one wins over --abandon.
int main(int argc, char** argv) {
    Options options;
    try {
        options = parse(argc, argv);
    } catch (const tool_support::UsageError& e) {
        std::cerr << e.what() << "\n";
        usage(std::cerr);
        return kUsage;
    }
    if (options.help) {
        usage(std::cout);
        return 0;
    }
    if (options.version) {
        std::cout << kProgram << " " << QUORLAN_VERSION << "\n";
        return 0;
    }
    try {
        return options.abandon ? abandon(*options.abandon) : list(options);
    } catch (const journal::Unusable& e) {
        std::cerr << "異動紀錄無法讀取（" << e.what() << "）\n";
        return kUnusable;
    }
}
