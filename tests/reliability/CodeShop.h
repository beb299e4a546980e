#pragma once

#include <string>
#include <vector>

namespace reliability_test {

// Vendors with awkward codes, and a table holding each awkward code and
// its near misses.
inline const std::vector<std::string> kCodeShop = {
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(12))",
    "INSERT INTO GOODS VALUES ('g01', 'A')",
    "INSERT INTO GOODS VALUES ('g02', 'a''b')",
    "INSERT INTO GOODS VALUES ('g03', '50%')",
    "INSERT INTO GOODS VALUES ('g04', '500')",
    "INSERT INTO GOODS VALUES ('g05', ':old')",
    "INSERT INTO GOODS VALUES ('g06', 'a;b')",
    "INSERT INTO GOODS VALUES ('g07', 'a--b')",
    "INSERT INTO GOODS VALUES ('g08', '/*c*/')",
    "INSERT INTO GOODS VALUES ('g09', ' A ')",
    "INSERT INTO GOODS VALUES ('g10', 'A ')",
    "INSERT INTO GOODS VALUES ('g11', '')",
    "INSERT INTO GOODS VALUES ('g12', NULL)",
    "INSERT INTO GOODS VALUES ('g13', '台灣')",
    "INSERT INTO GOODS VALUES ('g14', 'a')",
    "INSERT INTO GOODS VALUES ('g15', 'A\tB')",
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(12), PROVIDER_NAME VARCHAR(20))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商')",
    "INSERT INTO PROVIDER VALUES ('p2', 'a''b', '引號廠商')",
    "INSERT INTO PROVIDER VALUES ('p3', '50%', '百分比廠商')",
    "INSERT INTO PROVIDER VALUES ('p4', '台灣', '台灣廠商')",
};

}  // namespace reliability_test
