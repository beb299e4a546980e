#pragma once

#include <string>
#include <vector>

namespace tools_test {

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

// The shop with triggers on the tables the rename pass updates: what the
// ones marked "flagged" do outlasts a rollback (a sequence, an autonomous
// transaction, a procedure that takes a number, one whose source is gone,
// and a foreign key that carries PROVIDER's new code on to VENDOR_NOTE,
// whose trigger takes a number); the other two leave nothing behind.
inline std::vector<std::string> shopWithTriggers() {
    std::vector<std::string> fixture = kShop;
    fixture.insert(
        fixture.end(),
        {
            "CREATE SEQUENCE GEN_AUDIT",
            "CREATE SEQUENCE GEN_NOTE",
            "CREATE TABLE AUDIT_LOG (K VARCHAR(10))",
            "CREATE TABLE VENDOR_NOTE (K VARCHAR(5), VENDOR VARCHAR(10) REFERENCES PROVIDER "
            "(PROVIDER_ID) ON UPDATE CASCADE)",
            "INSERT INTO VENDOR_NOTE VALUES ('n1', 'A')",
            "CREATE PROCEDURE TAKE_NUMBER AS DECLARE N BIGINT; BEGIN N = NEXT VALUE FOR "
            "GEN_AUDIT; END",
            "CREATE PROCEDURE HIDDEN AS BEGIN END",
            // A vendor's way to ship a procedure without its text.
            "UPDATE RDB$PROCEDURES SET RDB$PROCEDURE_SOURCE = NULL WHERE RDB$PROCEDURE_NAME = "
            "'HIDDEN'",
            // flagged
            "CREATE TRIGGER GOODS_NUMBERED FOR GOODS AFTER UPDATE AS DECLARE N BIGINT; BEGIN "
            "N = NEXT VALUE FOR GEN_AUDIT; END",
            "CREATE TRIGGER PRICE_LOGGED FOR PRICE AFTER UPDATE AS BEGIN IN AUTONOMOUS "
            "TRANSACTION DO INSERT INTO AUDIT_LOG VALUES ('price'); END",
            "CREATE TRIGGER SHORT_CODES_CALLS FOR SHORT_CODES AFTER UPDATE AS BEGIN EXECUTE "
            "PROCEDURE TAKE_NUMBER; END",
            "CREATE TRIGGER STORE_MAP_HIDDEN FOR STORE_MAP AFTER UPDATE AS BEGIN EXECUTE "
            "PROCEDURE HIDDEN; END",
            "CREATE TRIGGER NOTE_NUMBERED FOR VENDOR_NOTE AFTER UPDATE AS DECLARE N BIGINT; "
            "BEGIN N = GEN_ID(GEN_NOTE, 1); END",
            // not flagged
            "CREATE TRIGGER UPAY_SUB_HARMLESS FOR UPAY_SUB BEFORE UPDATE AS BEGIN NEW.K = "
            "TRIM(NEW.K); END",
            "CREATE TRIGGER UPAY_TOTAL_IDLE FOR UPAY_TOTAL INACTIVE AFTER UPDATE AS DECLARE N "
            "BIGINT; BEGIN N = NEXT VALUE FOR GEN_AUDIT; END",
        });
    return fixture;
}

}  // namespace tools_test
