#pragma once

#include <string>
#include <vector>

namespace vendor_code {

inline constexpr const char* kOldCodeUnknown = "原廠商代號不存在目前資料中..!";
inline constexpr const char* kNewCodeBlank = "新代號不可為空白..!";
inline constexpr const char* kNewCodeExists = "新廠商代號已存在於目前資料中..!";
inline constexpr const char* kPasswordError = "password Error!";
// The merge report's reason for a table passed over because another user
// held its rows.
inline constexpr const char* kRowsHeldByAnotherUser = "資料被其他使用者鎖定中";
// The merge report's group of tables whose statement the lost connection left undecided.
inline constexpr const char* kMoveOutcomeUnknown = "連線中斷，無法確定是否已更新：";

// Asked at the first attachment of a start when the journal holds a run on
// this database that was left half-done: %1 old code, %2 new code, %3 the
// mode and options, %4 when it began, %5 where it stopped.
inline constexpr const char* kFinishQuestion =
    "上次在此資料庫的廠商代號異動尚未完成：\n%1 → %2（%3）\n開始於 %4，停在 %5。\n是否現在完成？";
// A merge is finished only with the merge password given again: the record
// is a local file and never authorises a merge by itself.
inline constexpr const char* kFinishMergePassword = "完成資料合併，請再輸入一次合併密碼：";
// Why a half-done run is not finished; the operator closes it with the history program.
// %1 the run's number, %2 its old code, %3 its new code.
inline constexpr const char* kFinishRefusedLaterRun =
    "上次的廠商代號異動（紀錄 %1：%2 → %3）無法自動完成：之後在此資料庫又有異動（紀錄 %4）"
    "涉及其中的代號，現在完成會改動那次異動的結果。\n請查明資料後以「quorlan-history --abandon "
    "%1」結束這筆紀錄。";
inline constexpr const char* kFinishRefusedBothCodes =
    "上次的廠商代號異動（紀錄 %1：%2 → %3）無法自動完成：廠商資料表 PROVIDER 現在同時有這兩個代號，"
    "完成它會成為未經合併密碼許可的合併。\n請查明資料後以「quorlan-history --abandon %1」"
    "結束這筆紀錄。";
// A finish the operator said 是 to that may no longer begin: %1 the run's number, %2 its old code,
// %3 its new code, %4 what another program did meanwhile.
inline constexpr const char* kFinishNotBegun =
    "上次的廠商代號異動（紀錄 %1：%2 → %3）這次沒有完成：%4。";
// kFinishNotBegun's %4 when the connection, made again since the question, now reaches another
// database than the record's: %1 the one it reaches, %2 the record's.
inline constexpr const char* kFinishOtherDatabase =
    "連線現在連到另一個資料庫 %1，不是這筆紀錄的 %2";
// An update not begun because another program is changing the database now (a batch, say): %1
// that run's number, %2 what it does, %3 when it began.
inline constexpr const char* kAnotherRunInProgress =
    "另一個程式正在此資料庫上進行異動：\n紀錄 %1：%2，開始於 %3。\n"
    "這次沒有更新，資料沒有改動；請等它結束後再執行一次。";
// kFinishNotBegun's %4 for the same: %1 that run's number, %2 what it does. On a line of its own:
// the box does not wrap.
inline constexpr const char* kAnotherRunOnTheDatabase =
    "\n另一個程式正在此資料庫上進行異動（紀錄 %1：%2）";
// Once per start, before the first update, when the journal cannot be used: %1 the reason.
inline constexpr const char* kJournalUnusable =
    "異動紀錄無法寫入（%1）：本次異動若中斷，將無法自動完成。";

// `text` with each %1 .. %9 replaced by the argument of that number.
std::string withArguments(std::string text, const std::vector<std::string>& arguments);

}  // namespace vendor_code
