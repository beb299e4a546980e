#pragma once

#include <string>
#include <vector>

#include "CodePage.h"
#include "FbAttachment.h"

namespace demo {

struct DemoVendor {
    std::string code;
    std::string name;     // UTF-8 here; the database holds it in the shop's code page
    std::string contact;  // UTF-8
    std::string tel;
    std::string address;  // UTF-8
    std::string uniformNo;
    int payDays = 30;
    std::string center;  // empty when the vendor answers for itself
    // Relative share of the goods and documents; 0 for a new vendor that has none yet, so that a
    // merge onto an empty vendor can be tried as well as one onto a busy vendor.
    int share = 1;
    bool consignment = false;
};

const std::vector<DemoVendor>& demoVendors();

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
