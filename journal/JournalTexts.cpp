// The operator's texts about a run, shared by the window and quorlan-history.

#include <string>
#include <vector>

#include "journal/Journal.h"

namespace journal {

namespace {

// The passes by their window names, in the order a run makes them.
struct Pass {
    // Matched by exact text against Place::pass and the strings in duePasses, so a key changed
    // here alone would no longer find its window name.
    const char* key;
    const char* name;
};
constexpr Pass kPasses[] = {
    {"rename", "廠商代號異動"},
    {"account-attribution", "帳款歸屬異動"},
    {"center-vendor", "中心廠編異動"},
};

std::string passName(const std::string& key) {
    for (const Pass& p : kPasses) {
        if (key == p.key) return p.name;
    }
    // A key missing from the table is shown as it stands, so the operator's text still names the
    // pass.
    return key;
}

std::string quoted(const std::string& passKey) { return "「" + passName(passKey) + "」"; }

std::string placeText(const Place& place) {
    std::string text = quoted(place.pass) + "的資料表 " + place.table;
    if (!place.column.empty()) text += "（" + place.column + "）";
    return text;
}

// The passes the request made due, in their order.
std::vector<std::string> duePasses(const Request& request) {
    // The rename is due in every run. The order matters: halfDoneText takes the passes ahead of
    // the stopped one as done and those after it as not begun.
    std::vector<std::string> due = {"rename"};
    if (request.accountAttribution) due.emplace_back("account-attribution");
    if (request.centerVendor) due.emplace_back("center-vendor");
    return due;
}

// Why a run that did not fail stopped where it did.
std::string cause(const Run& run) {
    switch (run.state) {
        case State::Terminated:
            return "程式被要求結束";
        case State::ConnectionLost:
            return "連線中斷";
        case State::Abandoned:
            return "已放棄";
        // Reached by a Running run whose process is gone, and also by a Failed run that has no
        // failure text.
        default:
            return "程式中途結束，未留下結果";
    }
}

// A plan run says how many of its units it recorded done: those are done for good, and the
// one after them may be under way (a place, when the plan gave one, says where).
std::string planStoppedText(const Run& run, bool failed) {
    const std::string units = unitsText(run);
    if (run.state == State::Running && run.inProgress) return "正在進行，已完成 " + units;
    std::string text = "完成 " + units + "後";
    if (!run.place.pass.empty()) text += "，在" + placeText(run.place);
    if (failed) return text + "失敗：" + run.failure;
    return text + "（" + cause(run) + "）";
}

}  // namespace

std::string modeText(const Request& request) {
    std::string text = request.merge ? "合併" : "一般";
    // Options are gathered apart from the mode so that the "，" appears only when at least one is
    // ticked, and the "、" only between two.
    std::string options;
    if (request.accountAttribution) options = passName("account-attribution");
    if (request.centerVendor) {
        if (!options.empty()) options += "、";
        options += passName("center-vendor");
    }
    return options.empty() ? text : text + "，" + options;
}

std::string kindText(RunKind kind) {
    switch (kind) {
        case RunKind::Update:
            return "單筆異動";
        case RunKind::Plan:
            return "批次異動";
        case RunKind::Chain:
            return "多資料庫異動";
    }
    return {};
}

std::string unitsText(const Run& run) {
    return std::to_string(run.unitsDone) + " / " + std::to_string(run.unitsTotal) + " 個單元";
}

std::string whereStoppedText(const Run& run) {
    if (run.state == State::Finished) return "全部完成";
    const bool failed =
        !run.failure.empty() && (run.state == State::Failed || run.state == State::Abandoned);
    if (run.kind != RunKind::Update) return planStoppedText(run, failed);
    if (run.state == State::Running && run.inProgress) {
        return run.place.pass.empty() ? "正在進行，尚未完成第一個敘述"
                                      : "正在進行，已做到" + placeText(run.place);
    }
    if (run.place.pass.empty()) {
        if (failed) return "第一個敘述之前失敗：" + run.failure;
        return "第一個敘述之前（" + cause(run) + "）";
    }
    if (failed) return placeText(run.place) + "失敗：" + run.failure;
    // The place is the last statement known done (or the one in flight): the run may have got
    // a little further than the journal heard.
    return placeText(run.place) + "或其後（" + cause(run) + "）";
}

std::string halfDoneText(const Run& run) {
    if (run.kind != RunKind::Update) {
        const std::string text = kindText(run.kind) + "「" + run.title + "」（" +
                                 modeText(run.request) + "）不會再完成。它記下完成了 " +
                                 unitsText(run);
        // Killed between its last unit and its end: nothing is left half-done.
        if (run.unitsTotal != 0 && run.unitsDone >= run.unitsTotal)
            return text + "：每個單元都已做完，只是沒有記下結束。";
        return text +
               (run.unitsDone == 0 ? "：第一個單元可能已做了一部分，其後的單元尚未開始。"
                                   : "：這些單元已做完，下一個單元可能已做了一部分，"
                                     "其後的單元尚未開始。") +
               "這些半途的資料須另行處理。";
    }
    const std::string& oldCode = run.request.oldCode;
    const std::string& newCode = run.request.newCode;
    std::string text =
        "異動 " + oldCode + " → " + newCode + "（" + modeText(run.request) + "）不會再完成。";
    const bool failed =
        run.state == State::Failed || (run.state == State::Abandoned && !run.failure.empty());
    if (run.place.pass.empty()) {
        // A later attempt without a place follows one killed before its first place was written.
        if (failed && run.attempts == 1)
            return text + "它在第一個敘述之前就失敗，資料庫沒有任何改變。";
        return text + "它沒有留下做完任何敘述的紀錄：資料應仍全是舊代號 " + oldCode +
               "，但第一個資料表可能已改為新代號 " + newCode + "，請逐一查看。";
    }
    const std::vector<std::string> due = duePasses(run.request);
    bool before = true;
    std::vector<std::string> done, notBegun;
    for (const std::string& pass : due) {
        if (pass == run.place.pass) {
            before = false;
        } else if (before) {
            done.push_back(quoted(pass));
        } else {
            notBegun.push_back(quoted(pass));
        }
    }
    auto joined = [](const std::vector<std::string>& names) {
        std::string all;
        for (const std::string& n : names) all += (all.empty() ? "" : "、") + n;
        return all;
    };
    if (!done.empty()) text += joined(done) + "已全部改為新代號 " + newCode + "。";
    const std::string& table = run.place.table;
    text += quoted(run.place.pass) + "停在資料表 " + table + "：在它之前的資料表已改為新代號 " +
            newCode + "，";
    if (run.attempts > 1) {
        // A finish runs every pass again from the first table, and the record keeps only where
        // the last attempt stopped: an earlier one may have got further, into later passes too.
        std::string after = table + " 與其後的資料表";
        if (!notBegun.empty()) after += "，以及" + joined(notBegun);
        return text + "但較早的嘗試可能已做得更遠：" + after + "可能有的已改為新代號 " + newCode +
               "，有的仍是舊代號 " + oldCode + "，請逐一查看。這些半途的資料須另行處理。";
    }
    text += failed ? table + " 與其後的資料表仍是舊代號 " + oldCode + "。"
                   : table + " 本身可能已改，其後的資料表應仍是舊代號 " + oldCode +
                         "（程式結束前剛做完的幾個除外）。";
    if (!notBegun.empty()) text += joined(notBegun) + "尚未開始，仍全是舊代號 " + oldCode + "。";
    return text + "這些半途的資料須另行處理。";
}

}  // namespace journal
