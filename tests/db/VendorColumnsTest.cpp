/*
 * Compares what db::readVendorColumns returns with a schema created in a test database. The first
 * test flattens the relations into text lines through described() and matches the complete list,
 * so the order of the results counts as much as their content. The second test puts a counting
 * subclass between the reader and the database to hold the read to one statement, then tries the
 * lookups a returned relation offers.
 */
#include <gtest/gtest.h>

#include "db/ForwardingAccess.h"
#include "db/VendorColumns.h"
#include "tests/support/TestDatabase.h"

using test_support::TestDatabase;

namespace {

// One line per fact, so that a difference names what differs.
std::vector<std::string> described(const std::vector<db::VendorRelation>& relations) {
    std::vector<std::string> lines;
    for (const db::VendorRelation& r : relations) {
        // The brackets make trailing blanks visible: the name keeps its padding, as in "[GOODS"
        // plus 26 blanks and "]", while the display name comes without it.
        lines.push_back("[" + r.name + "] " + r.displayName + (r.view ? " view" : ""));
        for (const db::VendorColumn& c : r.columns) {
            // Both widths are written because they differ for a multi-byte character set:
            // VARCHAR(10) gives 10 and 10 in NONE, but 10 and 40 in UTF8.
            lines.push_back("  " + c.name + " " + c.sqlType() + " chars " +
                            std::to_string(c.characterLength) + " bytes " +
                            std::to_string(c.byteLength));
        }
        for (const db::UniqueKey& k : r.uniqueKeys) {
            // A kind that is neither PrimaryKey nor Unique is written as "unique index".
            const char* kind = k.kind == db::UniqueKey::Kind::PrimaryKey ? "primary key"
                               : k.kind == db::UniqueKey::Kind::Unique   ? "unique"
                                                                         : "unique index";
            std::string line = std::string("  ") + kind + " " + k.name + " on " + k.index + " (";
            // The separator goes before each segment but the first, so a key without segments,
            // such as the expression index UX_UPAY_EXPR, comes out as "()".
            for (std::size_t i = 0; i < k.segments.size(); ++i)
                line += (i == 0 ? "" : ", ") + k.segments[i];
            line += ")";
            if (k.expression) line += " expression";
            if (!k.active) line += " inactive";
            lines.push_back(line);
        }
        for (const std::string& t : r.updateTriggers) lines.push_back("  on update " + t);
    }
    return lines;
}

// Fills the name with blanks to 31 characters; "GOODS" gets 26. The name must not be longer than
// 31, as the subtraction is unsigned.
std::string padded(const std::string& name) { return name + std::string(31 - name.size(), ' '); }

// Every relation with a vendor column, views and VIEW... names among them,
// each column's type and widths, the unique keys that hold one (their other
// columns too, in key order), and the active triggers of its own an UPDATE
// fires, a trigger of several actions among them.
TEST(VendorColumns, TellEachRelationsColumnsKeysAndUpdateTriggers) {
    // Several objects are here to be left out of the result: OTHER has no vendor column,
    // UX_GOODS_ID is unique but holds none, IX_GOODS_IDAC holds one but is not unique, and
    // TR_PROVIDER_OFF is inactive. An inactive index, in contrast, is reported and marked.
    // Firebird carries out the CHECK on PROVIDER_IDAC with triggers of its own, which must not
    // show up as update triggers of GOODS.
    TestDatabase database({
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL, PROVIDER_NAME CHAR(20), "
        "CENTER_PROVIDERID VARCHAR(10), CONSTRAINT PK_PROVIDER PRIMARY KEY (PROVIDER_ID))",
        "CREATE TABLE GOODS (GOODS_ID VARCHAR(13) NOT NULL, PROVIDER_ID CHAR(12), "
        "PROVIDER_IDAC VARCHAR(12) CHECK (PROVIDER_IDAC <> 'Z'), "
        "CONSTRAINT UQ_GOODS UNIQUE (GOODS_ID, PROVIDER_ID))",
        "CREATE UNIQUE INDEX UX_GOODS_ID ON GOODS (GOODS_ID)",
        "CREATE INDEX IX_GOODS_IDAC ON GOODS (PROVIDER_IDAC)",
        "CREATE TABLE UPAY_SUB (N INTEGER, PROVIDER_ID VARCHAR(10) CHARACTER SET UTF8)",
        "CREATE UNIQUE INDEX UX_UPAY ON UPAY_SUB (N, PROVIDER_ID)",
        "CREATE UNIQUE INDEX UX_UPAY_EXPR ON UPAY_SUB COMPUTED BY (UPPER(PROVIDER_ID))",
        "CREATE UNIQUE INDEX UX_UPAY_OFF ON UPAY_SUB (PROVIDER_ID)",
        "ALTER INDEX UX_UPAY_OFF INACTIVE",
        "CREATE TABLE \"lower\" (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE VIEWLOG (PROVIDER_ID VARCHAR(10))",
        "CREATE TABLE OTHER (GOODS_ID VARCHAR(13))",
        "CREATE VIEW V_GOODS AS SELECT GOODS_ID, PROVIDER_ID FROM GOODS",
        "CREATE TRIGGER TR_GOODS_INS FOR GOODS BEFORE INSERT AS BEGIN END",
        "CREATE TRIGGER TR_UPAY_IU FOR UPAY_SUB BEFORE INSERT OR UPDATE AS BEGIN END",
        "CREATE TRIGGER TR_UPAY_AU FOR UPAY_SUB AFTER UPDATE AS BEGIN END",
        "CREATE TRIGGER TR_PROVIDER_OFF FOR PROVIDER INACTIVE AFTER UPDATE AS BEGIN END",
        "CREATE TRIGGER TR_LOWER_DU FOR \"lower\" AFTER DELETE OR UPDATE AS BEGIN END",
        "CREATE TRIGGER TR_V_GOODS FOR V_GOODS BEFORE UPDATE AS BEGIN END",
        "CREATE TRIGGER TR_OTHER FOR OTHER AFTER UPDATE AS BEGIN END",
    });
    auto tool = database.open();
    // Relations come in the byte order of their names: VIEWLOG precedes V_GOODS because "I" sorts
    // before "_", and the lower-case name is last. Triggers are sorted by name too, TR_UPAY_AU
    // first although it was created second. Columns keep their table order, so PROVIDER_ID stays
    // ahead of CENTER_PROVIDERID.
    EXPECT_EQ(described(db::readVendorColumns(*tool)),
              (std::vector<std::string>{
                  "[" + padded("GOODS") + "] GOODS",
                  "  PROVIDER_ID CHAR(12) CHARACTER SET NONE chars 12 bytes 12",
                  "  PROVIDER_IDAC VARCHAR(12) CHARACTER SET NONE chars 12 bytes 12",
                  "  unique UQ_GOODS on UQ_GOODS (GOODS_ID, PROVIDER_ID)",
                  "[" + padded("PROVIDER") + "] PROVIDER",
                  "  PROVIDER_ID VARCHAR(10) CHARACTER SET NONE chars 10 bytes 10",
                  "  CENTER_PROVIDERID VARCHAR(10) CHARACTER SET NONE chars 10 bytes 10",
                  "  primary key PK_PROVIDER on PK_PROVIDER (PROVIDER_ID)",
                  "[" + padded("UPAY_SUB") + "] UPAY_SUB",
                  "  PROVIDER_ID VARCHAR(10) CHARACTER SET UTF8 chars 10 bytes 40",
                  "  unique index UX_UPAY on UX_UPAY (N, PROVIDER_ID)",
                  "  unique index UX_UPAY_EXPR on UX_UPAY_EXPR () expression",
                  "  unique index UX_UPAY_OFF on UX_UPAY_OFF (PROVIDER_ID) inactive",
                  "  on update TR_UPAY_AU",
                  "  on update TR_UPAY_IU",
                  "[" + padded("VIEWLOG") + "] VIEWLOG",
                  "  PROVIDER_ID VARCHAR(10) CHARACTER SET NONE chars 10 bytes 10",
                  "[" + padded("V_GOODS") + "] V_GOODS view",
                  "  PROVIDER_ID CHAR(12) CHARACTER SET NONE chars 12 bytes 12",
                  "  on update TR_V_GOODS",
                  "[" + padded("lower") + "] lower",
                  "  PROVIDER_ID VARCHAR(10) CHARACTER SET NONE chars 10 bytes 10",
                  "  on update TR_LOWER_DU",
              }));
}

// The whole read is one statement: over a link every statement is round trips.
TEST(VendorColumns, AreReadInOneStatement) {
    // The table has a key and an update trigger, so columns, keys and triggers must all fit into
    // the one statement.
    TestDatabase database({"CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL PRIMARY KEY)",
                           "CREATE TRIGGER T FOR PROVIDER AFTER UPDATE AS BEGIN END"});
    auto tool = database.open();
    class Counting final : public db::ForwardingAccess {
    public:
        using ForwardingAccess::ForwardingAccess;
        db::ClientDataSet& OpenResultSet(const std::string& statement,
                                         const db::Params& params) override {
            ++reads;
            // The base class is named because a plain call would recurse into this override.
            return ForwardingAccess::OpenResultSet(statement, params);
        }
        int reads = 0;
    };
    Counting counting(*tool);
    const std::vector<db::VendorRelation> relations = db::readVendorColumns(counting);
    EXPECT_EQ(counting.reads, 1);
    ASSERT_EQ(relations.size(), 1u);
    EXPECT_TRUE(relations[0].firesUpdateTriggers());
    // A name the relation lacks gives a null pointer. PROVIDER_IDAC begins with PROVIDER_ID, so
    // the lookup has to compare whole names.
    ASSERT_NE(relations[0].column("PROVIDER_ID"), nullptr);
    EXPECT_EQ(relations[0].column("PROVIDER_IDAC"), nullptr);
}

}  // namespace
