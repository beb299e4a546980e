/*
 * Checks the Chinese sentences that the journal builds from a run record: its mode, where it
 * stopped and what it left half done. Runs are built in memory by runOf, handed to modeText,
 * whereStoppedText or halfDoneText, and the answers compared with tables of cases. Short answers
 * are compared whole, while the longer half-done text is searched for parts that must or must not
 * occur. The last test takes runs of many units through the same functions, where a count of
 * finished units replaces the pair of codes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "journal/Journal.h"

using journal::Place;
using journal::Request;
using journal::State;
using testing::HasSubstr;
using testing::Not;

namespace {

journal::Run runOf(State state, Place place, std::string failure = "", Request request = {}) {
    journal::Run r;
    r.id = 3;
    // An empty old code means "use the default", A01 to B01 without merge and with both options
    // on. A request whose codes are meant to be empty must therefore be assigned after this call,
    // as the plan cases do.
    r.request = request.oldCode.empty() ? Request{"A01", "B01", false, true, true} : request;
    r.state = state;
    r.place = std::move(place);
    r.failure = std::move(failure);
    return r;
}

// The first string is a pass's key, not its wording: the texts expected below show "rename" as
// 「廠商代號異動」 and "account-attribution" as 「帳款歸屬異動」.
const Place kStock = {"rename", "STOCK", "PROVIDER_ID"};
const Place kUpay = {"account-attribution", "UPAY_SUB", "PROVIDER_IDAC"};

}  // namespace

TEST(JournalTexts, ModeNamesTheModeAndTheTickedOptions) {
    struct Case {
        Request request;
        const char* text;
    };
    // The first flag picks 合併 over 一般, the next two add their options. A full-width comma follows
    // the mode only when an option is ticked, and 、 joins two options.
    const Case cases[] = {
        {{"A", "B", false, false, false}, "一般"},
        {{"A", "B", true, false, false}, "合併"},
        {{"A", "B", true, true, true}, "合併，帳款歸屬異動、中心廠編異動"},
        {{"A", "B", false, false, true}, "一般，中心廠編異動"},
        {{"A", "B", false, true, false}, "一般，帳款歸屬異動"},
    };
    for (const Case& c : cases) EXPECT_EQ(journal::modeText(c.request), c.text);
}

TEST(JournalTexts, WhereStoppedSaysHowMuchIsKnown) {
    struct Case {
        const char* name;
        journal::Run run;
        std::string text;
    };
    journal::Run alive = runOf(State::Running, kStock);
    // State and place equal those of the first row below, so this flag alone turns "ended midway"
    // into "still running".
    alive.inProgress = true;
    // A failure names the exact table, so its text lacks 或其後 (or after it); the other stops know
    // only the last place recorded. An empty place reads as before the first statement, and a
    // finished run ignores its place.
    const Case cases[] = {
        {"process gone mid-run", runOf(State::Running, kStock),
         "「廠商代號異動」的資料表 STOCK（PROVIDER_ID）或其後（程式中途結束，未留下結果）"},
        {"a statement failed", runOf(State::Failed, kUpay, "lock conflict on no wait transaction"),
         "「帳款歸屬異動」的資料表 UPAY_SUB（PROVIDER_IDAC）失敗：lock conflict on no wait "
         "transaction"},
        {"asked to end", runOf(State::Terminated, kStock),
         "「廠商代號異動」的資料表 STOCK（PROVIDER_ID）或其後（程式被要求結束）"},
        {"connection lost", runOf(State::ConnectionLost, kUpay),
         "「帳款歸屬異動」的資料表 UPAY_SUB（PROVIDER_IDAC）或其後（連線中斷）"},
        {"gone before any statement", runOf(State::Running, {}),
         "第一個敘述之前（程式中途結束，未留下結果）"},
        {"failed before any statement", runOf(State::Failed, {}, "connection refused"),
         "第一個敘述之前失敗：connection refused"},
        {"abandoned after a failure", runOf(State::Abandoned, kStock, "x"),
         "「廠商代號異動」的資料表 STOCK（PROVIDER_ID）失敗：x"},
        {"running right now", alive,
         "正在進行，已做到「廠商代號異動」的資料表 STOCK（PROVIDER_ID）"},
        {"finished", runOf(State::Finished, kStock), "全部完成"},
    };
    for (const Case& c : cases) EXPECT_EQ(journal::whereStoppedText(c.run), c.text) << c.name;
}

// What an abandoned run leaves: the passes before its place done, the pass it stopped in split
// at its table, the passes after it untouched.
TEST(JournalTexts, HalfDoneSaysWhichPassesHoldWhichCode) {
    struct Case {
        const char* name;
        journal::Run run;
        std::vector<std::string> says;
        std::vector<std::string> never;
    };
    // The passes go rename, account attribution, center vendor. A stop at UPAY_SUB in the second
    // thus means the first is all B01 and the third still all A01. Passes not ticked must not be
    // listed as waiting, hence the rename alone. With no place recorded, a failure means nothing
    // changed, but a vanished process may already have changed the first table.
    const Case cases[] = {
        {"stopped in the second pass",
         runOf(State::Running, kUpay),
         {"A01 → B01（一般，帳款歸屬異動、中心廠編異動）", "「廠商代號異動」已全部改為新代號 B01",
          "「帳款歸屬異動」停在資料表 UPAY_SUB", "UPAY_SUB 本身可能已改",
          "「中心廠編異動」尚未開始，仍全是舊代號 A01"},
         {"失敗"}},
        {"failed in the first pass",
         runOf(State::Failed, kStock, "x"),
         {"「廠商代號異動」停在資料表 STOCK", "STOCK 與其後的資料表仍是舊代號 A01",
          "「帳款歸屬異動」、「中心廠編異動」尚未開始"},
         {"已全部改為"}},
        {"a rename alone",
         runOf(State::Terminated, kStock, "", {"A01", "B01", true, false, false}),
         {"（合併）", "「廠商代號異動」停在資料表 STOCK"},
         {"尚未開始", "已全部改為"}},
        {"failed before any statement",
         runOf(State::Failed, {}, "x"),
         {"資料庫沒有任何改變"},
         {"停在資料表"}},
        {"gone before any statement known",
         runOf(State::Running, {}),
         {"仍全是舊代號 A01", "第一個資料表可能已改為新代號 B01"},
         {"沒有任何改變"}},
    };
    for (const Case& c : cases) {
        const std::string text = journal::halfDoneText(c.run);
        for (const std::string& part : c.says) EXPECT_THAT(text, HasSubstr(part)) << c.name;
        for (const std::string& part : c.never) EXPECT_THAT(text, Not(HasSubstr(part))) << c.name;
    }
}

// A plan run counts the units it recorded done; whatever it stopped in is the unit after them.
TEST(JournalTexts, APlanRunSaysItsUnits) {
    auto plan = [](State state, std::size_t done, std::size_t total, Place place = {},
                   std::string failure = "") {
        journal::Run r = runOf(state, std::move(place), std::move(failure));
        r.kind = journal::RunKind::Plan;
        r.title = "mapping /srv/map.csv (12 pairs)";
        // Set after runOf, which would have replaced the empty codes with A01 and B01.
        r.request = {"", "", true, false, false};
        r.unitsDone = done;
        r.unitsTotal = total;
        return r;
    };
    journal::Run alive = plan(State::Running, 4, 10);
    alive.inProgress = true;
    struct Case {
        const char* name;
        journal::Run run;
        std::string whereStopped;
        std::vector<std::string> halfDone;
    };
    // The count decides what may be half done: at 4 / 10 it is the next unit, at 0 / 10 the first,
    // and at 10 / 10 none, since only the ending went unrecorded. A place is mentioned only where
    // the run has one.
    const Case cases[] = {
        {"killed",
         plan(State::Running, 4, 10),
         "完成 4 / 10 個單元後（程式中途結束，未留下結果）",
         {"批次異動「mapping /srv/map.csv (12 pairs)」（合併）不會再完成",
          "記下完成了 4 / 10 個單元", "下一個單元可能已做了一部分", "須另行處理"}},
        {"failed at a statement",
         plan(State::Failed, 4, 10, kStock, "lock conflict"),
         "完成 4 / 10 個單元後，在「廠商代號異動」的資料表 STOCK（PROVIDER_ID）失敗：lock conflict",
         {"記下完成了 4 / 10 個單元", "下一個單元可能已做了一部分"}},
        {"failed before its first unit",
         plan(State::Failed, 0, 10, {}, "connection refused"),
         "完成 0 / 10 個單元後失敗：connection refused",
         {"第一個單元可能已做了一部分"}},
        {"connection lost",
         plan(State::ConnectionLost, 2, 3),
         "完成 2 / 3 個單元後（連線中斷）",
         {}},
        {"killed after its last unit",
         plan(State::Running, 10, 10),
         "完成 10 / 10 個單元後（程式中途結束，未留下結果）",
         {"每個單元都已做完，只是沒有記下結束"}},
        {"running right now", alive, "正在進行，已完成 4 / 10 個單元", {}},
        {"finished", plan(State::Finished, 10, 10), "全部完成", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(journal::whereStoppedText(c.run), c.whereStopped) << c.name;
        // Asked of the running and finished rows too; an empty halfDone list still leaves the
        // arrow check below.
        const std::string text = journal::halfDoneText(c.run);
        for (const std::string& part : c.halfDone) EXPECT_THAT(text, HasSubstr(part)) << c.name;
        EXPECT_THAT(text, Not(HasSubstr("→"))) << c.name << ": a plan has no one pair of codes";
    }
    journal::Run chain = plan(State::Terminated, 1, 2);
    // Only the kind changes from the plan, so the different opening words must come from it.
    chain.kind = journal::RunKind::Chain;
    EXPECT_THAT(journal::halfDoneText(chain), testing::StartsWith("多資料庫異動「"));
}
