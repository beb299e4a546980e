#pragma once

#include "db/CodePage.h"
#include "db/driver/FbAttachment.h"

namespace demo {

struct DemoCounts {
    long long tables = 0;
    long long views = 0;
    long long vendors = 0;
    long long rows = 0;
};

// Builds the tables, views and rows in a freshly created, empty database and counts what is
// there afterwards from the catalogue and the tables themselves.
DemoCounts buildDemoDatabase(db::FbAttachment& database, const db::CodePage& codePage);

}  // namespace demo
