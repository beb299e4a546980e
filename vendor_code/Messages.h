#pragma once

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

}  // namespace vendor_code
