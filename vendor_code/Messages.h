#pragma once

namespace vendor_code {

inline constexpr const char* kOldCodeUnknown = "原廠商代號不存在目前資料中..!";
inline constexpr const char* kNewCodeBlank = "新代號不可為空白..!";
inline constexpr const char* kNewCodeExists = "新廠商代號已存在於目前資料中..!";
inline constexpr const char* kPasswordError = "password Error!";

}  // namespace vendor_code
