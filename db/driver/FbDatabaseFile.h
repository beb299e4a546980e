#pragma once

#include <memory>
#include <string>

#include "db/driver/FbAttachment.h"
#include "db/driver/FbClient.h"

namespace db {

// Making and removing whole databases, for the tools and tests that build
// them; the tool itself never does either.

// Creates the database at `path` (a local path or "host:path") with no
// default character set, and returns the attachment the creation leaves.
// The dialect the statement is sent in is the one the new database gets.
std::unique_ptr<FbAttachment> createDatabase(const FbClient& client, const std::string& path,
                                             const std::string& user, const std::string& password,
                                             int pageSize = 8192, int dialect = 3);

// Drops the database `attachment` is attached to; the attachment goes with
// it, whether the drop succeeds or not.
void dropDatabase(const FbClient& client, std::unique_ptr<FbAttachment> attachment);

}  // namespace db
