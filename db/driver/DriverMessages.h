#pragma once

namespace db {

// The first line of every failure the driver reports, each written once: the
// operator's guide quotes them, and a second spelling would drift.
inline constexpr const char* kConnectFailed = "Unable to connect to the database";
inline constexpr const char* kPrepareFailed = "Unable to prepare the statement";
inline constexpr const char* kExecuteFailed = "Unable to execute the statement";
inline constexpr const char* kFetchFailed = "Unable to fetch the rows";
inline constexpr const char* kBlobFailed = "Unable to read a blob value";
inline constexpr const char* kIdentifyFailed = "Unable to identify the database";

}  // namespace db
