// The batched statement's form on the real engines, this machine's and the
// server: it prepares with its markers as they are, changes exactly the rows
// whose key is listed, compares keys as the server compares them, and its
// largest chunk fits.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "db/CodePage.h"
#include "db/DbError.h"
#include "db/ProcedureScope.h"
#include "db/VendorColumns.h"
#include "tests/db/ServerFixture.h"
#include "tests/support/TestDatabase.h"
#include "vendor_code/BatchStatement.h"

using Table = std::vector<std::vector<std::string>>;
using vendor_code::BatchTarget;
using vendor_code::KeyedCode;

namespace {

using db_test::Server;

// Both engines run the same checks; each says how it reads rows behind the
// tool's back and how it sets up tables.
struct Engine {
    std::function<void(const std::string&)> run;
    std::function<Table(const std::string&)> rows;
};

const std::vector<std::string> kTables = {
    "CREATE TABLE UPAY_SUB (ROW_ID INTEGER, PROVIDER_ID VARCHAR(10), PROVIDER_IDAC CHAR(10))",
    "CREATE TABLE GOODS (ROW_ID INTEGER, PROVIDER_ID CHAR(12), PROVIDER_IDAC VARCHAR(12))",
};

BatchTarget target(db::DataAccess& tool, const std::string& table, const char* set,
                   const char* key) {
    for (const db::VendorRelation& r : db::readVendorColumns(tool)) {
        if (r.displayName == table)
            return {tool.tableIdentifier(r.name), *r.column(set), *r.column(key)};
    }
    throw std::logic_error("no table " + table);
}

// Through an attachment of the test's own, the text in code page 950.
Engine serverEngine(db::FbAttachment& admin) {
    static const db::CodePage cp950("CP950");
    return {[&admin](const std::string& sql) { admin.executeImmediate(cp950.encode(sql)); },
            [&admin](const std::string& sql) {
                Table out;
                for (const auto& row : admin.query(cp950.encode(sql)).data) {
                    std::vector<std::string> texts;
                    for (const auto& v : row) texts.push_back(v ? cp950.decode(*v) : "<null>");
                    out.push_back(std::move(texts));
                }
                return out;
            }};
}

// Runs every chunk prepared, as the batched run will; the rows changed in all.
std::int64_t runBatch(db::DataAccess& tool, const BatchTarget& where,
                      const std::vector<KeyedCode>& codes) {
    std::int64_t changed = 0;
    for (const vendor_code::BatchChunk& chunk : vendor_code::batchStatements(where, codes))
        changed += tool.prepareCommand(chunk.text)->execute(chunk.params).value_or(-1);
    return changed;
}

void checkForms(db::DataAccess& tool, const Engine& engine) {
    for (const std::string& sql : kTables) engine.run(sql);
    // One row a statement: in a UNION the literals would all take the widest one's length.
    for (const char* row : {"1, 'A', 'a'", "2, 'A ', 'a'", "3, '台灣', 't'", "4, 'B', 'b'",
                            "5, NULL, 'n'", "6, ' A', 's'"})
        engine.run(std::string("INSERT INTO UPAY_SUB VALUES (") + row + ")");
    for (const char* row : {"1, 'A', 'a'", "2, '台灣', 't'", "3, 'B', 'b'"})
        engine.run(std::string("INSERT INTO GOODS VALUES (") + row + ")");
    db::ProcedureScope procedure(tool);

    // The key is another column than the one set; 'A' meets 'A ' and not ' A'.
    const BatchTarget idac = target(tool, "UPAY_SUB", "PROVIDER_IDAC", "PROVIDER_ID");
    EXPECT_EQ(runBatch(tool, idac, {{"A", "新"}, {"台灣", "X "}, {"none", "Z"}}), 3);
    EXPECT_EQ(engine.rows("SELECT ROW_ID, PROVIDER_ID, TRIM(TRAILING FROM PROVIDER_IDAC) "
                          "FROM UPAY_SUB ORDER BY 1"),
              (Table{{"1", "A", "新"},
                     {"2", "A ", "新"},
                     {"3", "台灣", "X"},
                     {"4", "B", "b"},
                     {"5", "<null>", "n"},
                     {"6", " A", "s"}}));

    // Every value is read before any is written: a swap in one statement.
    const BatchTarget id = target(tool, "UPAY_SUB", "PROVIDER_ID", "PROVIDER_ID");
    EXPECT_EQ(runBatch(tool, id, {{"A", "B"}, {"B", "A"}}), 3);
    EXPECT_EQ(
        engine.rows("SELECT ROW_ID, PROVIDER_ID FROM UPAY_SUB ORDER BY 1"),
        (Table{{"1", "B"}, {"2", "B"}, {"3", "台灣"}, {"4", "A"}, {"5", "<null>"}, {"6", " A"}}));

    // A CHAR key: the stored padding never counts, nor the key's own blanks.
    const BatchTarget goods = target(tool, "GOODS", "PROVIDER_IDAC", "PROVIDER_ID");
    EXPECT_EQ(runBatch(tool, goods, {{"A  ", "甲"}, {"台灣", "乙"}}), 2);
    EXPECT_EQ(engine.rows("SELECT ROW_ID, PROVIDER_IDAC FROM GOODS ORDER BY 1"),
              (Table{{"1", "甲"}, {"2", "乙"}, {"3", "b"}}));
}

// The search over an unindexed key, with enough codes that it halves: every
// listed code's rows change, as the plain statement would change them, and
// no other row; the codes sort next to each other as padding and prefixes
// place them ('A' with 'A ', before 'A!' and 'AB', after 'A' followed by a
// character below the blank).
void checkSearch(db::DataAccess& tool, const Engine& engine) {
    engine.run(
        "CREATE TABLE SEARCHED (ROW_ID INTEGER, CENTER_PROVIDERID VARCHAR(10), "
        "PROVIDER_IDAC CHAR(10))");
    std::vector<std::string> stored;
    for (int i = 1; i <= 40; ++i) stored.push_back("C" + std::to_string(100 + i));
    for (const char* code : {"A", "A ", " A", "AB", "A!", "B", "ZZ"}) stored.push_back(code);
    stored.push_back("A" + std::string(1, '\x1f'));
    for (std::size_t i = 0; i < stored.size(); ++i) {
        std::string literal;
        for (char c : stored[i])
            literal += c == '\x1f' ? std::string("' || ASCII_CHAR(31) || '") : std::string(1, c);
        engine.run("INSERT INTO SEARCHED VALUES (" + std::to_string(i + 1) + ", '" + literal +
                   "', 'old')");
    }
    engine.run("INSERT INTO SEARCHED VALUES (999, NULL, 'old')");
    db::ProcedureScope procedure(tool);

    // Every listed code but C101 and B, most of them adjacent to an unlisted one.
    std::vector<KeyedCode> codes;
    std::map<std::string, std::string> moved;
    for (int i = 2; i <= 40; ++i) {
        codes.push_back({"C" + std::to_string(100 + i), "N" + std::to_string(i)});
    }
    codes.push_back({"A", "Q"});
    codes.push_back({"AB", "R"});
    codes.push_back({"A!", "S"});
    codes.push_back({"A" + std::string(1, '\x1f'), "U"});
    codes.push_back({"ZZ", "V"});
    for (const KeyedCode& c : codes) moved[c.key] = c.value;
    moved["A "] = "Q";
    auto expected = [&](bool setOwnColumn) {
        Table rows;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const auto to = moved.find(stored[i]);
            std::string code = stored[i] == "A" + std::string(1, '\x1f') ? "A<31>" : stored[i];
            std::string idac = "old";
            if (to != moved.end()) (setOwnColumn ? code : idac) = to->second;
            rows.push_back({std::to_string(i + 1), code, idac});
        }
        rows.push_back({"999", "<null>", "old"});
        return rows;
    };
    const char* read =
        "SELECT ROW_ID, REPLACE(CENTER_PROVIDERID, ASCII_CHAR(31), '<31>'), "
        "TRIM(TRAILING FROM PROVIDER_IDAC) FROM SEARCHED ORDER BY 1";

    BatchTarget idac = target(tool, "SEARCHED", "PROVIDER_IDAC", "CENTER_PROVIDERID");
    idac.searchTree = true;
    EXPECT_EQ(runBatch(tool, idac, codes), static_cast<std::int64_t>(codes.size() + 1));
    EXPECT_EQ(engine.rows(read), expected(false));

    engine.run("UPDATE SEARCHED SET PROVIDER_IDAC = 'old'");
    BatchTarget own = target(tool, "SEARCHED", "CENTER_PROVIDERID", "CENTER_PROVIDERID");
    own.searchTree = true;
    EXPECT_EQ(runBatch(tool, own, codes), static_cast<std::int64_t>(codes.size() + 1));
    EXPECT_EQ(engine.rows(read), expected(true));
}

std::string failureOf(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const db::DbError& e) {
        return e.what();
    }
    return "(no failure)";
}

// The largest chunk for the widest columns here (a CHAR(12) key, a
// VARCHAR(12) value, every code as wide as they take) prepares and runs,
// and one pair more would not prepare; for columns so wide that the
// request's size binds, the chunk prepares and a sixth more would not.
void checkLargestChunks(db::DataAccess& tool, const Engine& engine) {
    for (const std::string& sql : kTables) engine.run(sql);
    engine.run(
        "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1501) DO BEGIN "
        "INSERT INTO GOODS VALUES (:I, 'K' || LPAD(:I, 11, '0'), 'old'); I = I + 1; END END");
    engine.run("CREATE TABLE WIDE (PROVIDER_ID VARCHAR(8000), PROVIDER_IDAC VARCHAR(8000))");
    db::ProcedureScope procedure(tool);

    const BatchTarget goods = target(tool, "GOODS", "PROVIDER_IDAC", "PROVIDER_ID");
    const std::size_t most = vendor_code::largestChunk(goods);
    EXPECT_EQ(most, 1500u);
    std::vector<KeyedCode> codes;
    for (std::size_t i = 1; i <= most; ++i) {
        const std::string number = std::to_string(i);
        codes.push_back({"K" + std::string(11 - number.size(), '0') + number,
                         "台灣" + std::string(8 - number.size(), '0') + number});
    }
    const std::vector<vendor_code::BatchChunk> chunks = vendor_code::batchStatements(goods, codes);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(tool.prepareCommand(chunks[0].text)->execute(chunks[0].params), 1500);
    EXPECT_EQ(engine.rows("SELECT COUNT(*) FROM GOODS WHERE PROVIDER_IDAC = '台灣' || "
                          "SUBSTRING(PROVIDER_ID FROM 5)"),
              (Table{{"1500"}}));
    EXPECT_EQ(engine.rows("SELECT ROW_ID, PROVIDER_IDAC FROM GOODS WHERE PROVIDER_IDAC = 'old'"),
              (Table{{"1501", "old"}}));
    EXPECT_THAT(failureOf([&] { tool.prepareCommand(vendor_code::batchText(goods, most + 1)); }),
                testing::HasSubstr("Too many values (more than 1500) in member list"));

    const BatchTarget wide = target(tool, "WIDE", "PROVIDER_IDAC", "PROVIDER_ID");
    const std::size_t widest = vendor_code::largestChunk(wide);
    ASSERT_LT(widest, 1500u);
    EXPECT_EQ(failureOf([&] { tool.prepareCommand(vendor_code::batchText(wide, widest)); }),
              "(no failure)");
    EXPECT_THAT(
        failureOf([&] { tool.prepareCommand(vendor_code::batchText(wide, widest + widest / 6)); }),
        testing::HasSubstr("request size limit exceeded"));
}

TEST(BatchStatementForm, ChangesTheListedKeysRowsOnlyOnTheEmbeddedEngine) {
    test_support::TestDatabase database;
    auto tool = database.open();
    checkForms(*tool, {[&](const std::string& sql) { database.run(sql); },
                       [&](const std::string& sql) { return database.rows(sql); }});
}

TEST_F(Server, BatchStatementFormChangesTheListedKeysRowsOnly) {
    auto tool = this->tool(server() + ":" + m_path, m_password);
    checkForms(*tool, serverEngine(*m_admin));
}

TEST(BatchStatementForm, SearchChangesTheListedKeysRowsOnlyOnTheEmbeddedEngine) {
    test_support::TestDatabase database;
    auto tool = database.open();
    checkSearch(*tool, {[&](const std::string& sql) { database.run(sql); },
                        [&](const std::string& sql) { return database.rows(sql); }});
}

TEST_F(Server, BatchStatementSearchChangesTheListedKeysRowsOnly) {
    auto tool = this->tool(server() + ":" + m_path, m_password);
    checkSearch(*tool, serverEngine(*m_admin));
}

TEST(BatchStatementForm, LargestChunksFitOnTheEmbeddedEngine) {
    test_support::TestDatabase database;
    auto tool = database.open();
    checkLargestChunks(*tool, {[&](const std::string& sql) { database.run(sql); },
                               [&](const std::string& sql) { return database.rows(sql); }});
}

TEST_F(Server, BatchStatementLargestChunksFit) {
    auto tool = this->tool(server() + ":" + m_path, m_password);
    checkLargestChunks(*tool, serverEngine(*m_admin));
}

}  // namespace
