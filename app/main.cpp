#include <cstdio>
#include <exception>

#include "Database.h"

int main() {
    try {
        db::Database database;
        db::ClientDataSet& vendors = database.OpenResultSet(
            "SELECT PROVIDER_ID, PROVIDER_NAME FROM PROVIDER ORDER BY PROVIDER_ID");
        std::printf("%d vendors\n", vendors.RecordCount());
        for (; !vendors.Eof(); vendors.Next()) {
            std::printf("%s\t%s\n", vendors.FieldAsText(0).c_str(), vendors.FieldAsText(1).c_str());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
