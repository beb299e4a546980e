#pragma once

#include <string>
#include <vector>

namespace preview_testing {

// Three vendors, A (the old code), B (taken: a merge) and C, with the
// vendor columns where the passes treat them differently, and two unique
// keys a merge of A into B collides with: PRICE on PROVIDER_ID (in the
// guarded rename pass), UPAY_TOTAL on CENTER_PROVIDERID (in the center vendor
// pass, which nothing guards). SHORT_CODES holds no code longer than three
// characters. The first column of each table is its key, for the snapshots.
inline const std::vector<std::string> kShop = {
    "CREATE TABLE PROVIDER (K VARCHAR(5), PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY, "
    "PROVIDER_NAME CHAR(12), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO PROVIDER VALUES ('p1', 'A', '甲廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p2', 'B', '乙廠商', 'A')",
    "INSERT INTO PROVIDER VALUES ('p3', 'C', '丙廠商', NULL)",
    "CREATE TABLE GOODS (K VARCHAR(5), PROVIDER_ID VARCHAR(10), PROVIDER_IDAC VARCHAR(10))",
    "INSERT INTO GOODS VALUES ('g1', 'A', 'C')",
    "INSERT INTO GOODS VALUES ('g2', 'B', 'C')",
    "INSERT INTO GOODS VALUES ('g3', 'C', 'C')",
    "INSERT INTO GOODS VALUES ('g4', 'A', 'A')",
    "CREATE TABLE PRICE (K VARCHAR(5), PROVIDER_ID VARCHAR(10), ITEM VARCHAR(5), "
    "CONSTRAINT PRICE_ONE_A_VENDOR UNIQUE (PROVIDER_ID, ITEM))",
    "INSERT INTO PRICE VALUES ('r1', 'A', 'x')",
    "INSERT INTO PRICE VALUES ('r2', 'B', 'x')",
    "INSERT INTO PRICE VALUES ('r3', 'A', 'y')",
    "CREATE TABLE SHORT_CODES (K VARCHAR(5), PROVIDER_ID VARCHAR(3))",
    "INSERT INTO SHORT_CODES VALUES ('c1', 'A')",
    "CREATE TABLE STORE_MAP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO STORE_MAP VALUES ('s1', 'C', 'A')",
    "INSERT INTO STORE_MAP VALUES ('s2', 'A', 'C')",
    "CREATE TABLE UPAY_TOTAL (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10), PERIOD INTEGER, CONSTRAINT UPAY_TOTAL_ONE_A_PERIOD UNIQUE (CENTER_PROVIDERID, "
    "PERIOD))",
    "INSERT INTO UPAY_TOTAL VALUES ('t1', 'A', 'A', 1)",
    "INSERT INTO UPAY_TOTAL VALUES ('t2', 'C', 'B', 1)",
    "CREATE TABLE UPAY_SUB (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID VARCHAR(10))",
    "INSERT INTO UPAY_SUB VALUES ('u1', 'A', 'A')",
    "CREATE TABLE UPAY_SUB_TEMP (K VARCHAR(5), PROVIDER_ID VARCHAR(10), CENTER_PROVIDERID "
    "VARCHAR(10))",
    "INSERT INTO UPAY_SUB_TEMP VALUES ('v1', 'C', 'A')",
};

}  // namespace preview_testing
