#include "vendor_code/MergeReport.h"

#include "vendor_code/Messages.h"

namespace vendor_code {

namespace {

std::string line(const SkippedTable& table) {
    // The server's words for a lock ("deadlock", "update conflicts with
    // concurrent update") do not tell an operator that a cashier's open work
    // is the cause.
    const std::string why = !table.uniqueKey.empty()
                                ? "與新廠商的資料重複，唯一鍵 " + table.uniqueKey
                            : table.lockConflict ? std::string(kRowsHeldByAnotherUser)
                                                 : table.reason;
    // Which of the table's two statements was cut off matters to whoever checks it by hand.
    const std::string which = table.outcomeUnknown ? table.column + "：" : std::string();
    return "  " + table.name + "（" + which + why + "）";
}

}  // namespace

std::string mergeReport(const std::vector<SkippedTable>& skipped) {
    if (skipped.empty()) return {};
    std::string vendorCodeLeft;
    std::string centerCodeLeft;
    std::string unknown;
    for (const SkippedTable& table : skipped) {
        (table.outcomeUnknown                  ? unknown
         : table.column == "CENTER_PROVIDERID" ? centerCodeLeft
                                               : vendorCodeLeft) += "\n" + line(table);
    }
    std::string text = "資料合併時下列資料表未能更新：";
    if (!vendorCodeLeft.empty()) text += "\n廠商代號未移動：" + vendorCodeLeft;
    if (!centerCodeLeft.empty()) text += "\n中心廠編未移動（廠商代號已移動）：" + centerCodeLeft;
    // Neither "moved" nor "not moved" would be known to be true of these.
    if (!unknown.empty()) text += "\n" + std::string(kMoveOutcomeUnknown) + unknown;
    return text;
}

}  // namespace vendor_code
