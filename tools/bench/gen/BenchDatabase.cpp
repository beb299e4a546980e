#include "tools/bench/gen/BenchDatabase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>

#include "db/SqlText.h"
#include "db/driver/FbAttachment.h"
#include "db/driver/FbClient.h"
#include "db/driver/FbDatabaseFile.h"

namespace bench {

namespace {

constexpr const char* kUser = "SYSDBA";
// The embedded engine checks no password; one must be given all the same.
constexpr const char* kPassword = "masterkey";

db::AttachOptions attachOptions(const std::string& path) {
    db::AttachOptions options;
    options.database = path;
    options.user = kUser;
    options.password = kPassword;
    return options;
}

// Forced writes make every page write wait for the disk. The generated databases are scratch
// data, so they go without; the setting lives in the file's header, so every copy of the file
// (the tool's and the baseline's alike) runs with it.
void switchOffForcedWrites(const std::string& path) {
    db::AttachOptions options = attachOptions(path);
    options.forcedWrites = false;
    // Attaching makes the change; nothing else is done on the attachment.
    db::FbAttachment::attach(db::FbClient::load(), options);
}

std::unique_ptr<db::FbAttachment> attach(const std::string& path) {
    return db::FbAttachment::attach(db::FbClient::load(), attachOptions(path));
}

// Table names that read like a shop's back office, numbered so there can be any number of them.
const char* const kStems[] = {
    "PURCHASE_ORDER", "RECEIVE_SUB",    "RETURN_SUB", "PAYABLE_SUB", "SALE_DETAIL",  "STOCK",
    "PRICE_CHANGE",   "PROMOTION_SUB",  "INVOICE",    "DEDUCTION",   "TRANSFER_SUB", "INVENTORY",
    "ORDER_SUGGEST",  "CONSIGN_SETTLE", "REBATE",     "CONTRACT",
};

struct TableLayout {
    std::string name;
    bool account = false;
    bool center = false;
    bool primaryKey = true;
    long long rows = 0;
};

std::vector<TableLayout> tableLayouts(const Shape& shape) {
    std::vector<TableLayout> layouts;
    // The three payment tables the center vendor pass names; the scratch one has no key, as in
    // the shops' databases.
    layouts.push_back({"UPAY_TOTAL", false, true, true, 0});
    layouts.push_back({"UPAY_SUB", false, true, true, 0});
    layouts.push_back({"UPAY_SUB_TEMP", false, true, false, 0});
    for (int k = 1; k <= shape.tables - 4; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "%s_%04d", kStems[k % std::size(kStems)], k);
        layouts.push_back({name, k % 2 == 0, k % 4 == 1, true, 0});
    }
    // The rows are shared evenly, so that the growth with the number of tables is not blurred by
    // a few big ones.
    auto count = static_cast<long long>(layouts.size());
    for (long long i = 0; i < count; ++i) {
        layouts[static_cast<std::size_t>(i)].rows =
            shape.rows / count + (i < shape.rows % count ? 1 : 0);
    }
    return layouts;
}

std::string vendorCode(const std::string& number) {
    return "'V' || LPAD(CAST(" + number + " AS VARCHAR(10)), 5, '0')";
}

}  // namespace

Generated generate(const std::string& path, const Shape& shape) {
    {
        // The engine creates the file; forced writes go off before a single row is written.
        std::unique_ptr<db::FbAttachment> created =
            db::createDatabase(db::FbClient::load(), path, kUser, kPassword, 8192);
    }
    switchOffForcedWrites(path);
    std::unique_ptr<db::FbAttachment> database = attach(path);
    db::FbAttachment& db = *database;

    const std::vector<TableLayout> layouts = tableLayouts(shape);
    long long numbers = shape.vendors;
    for (const TableLayout& t : layouts) numbers = std::max(numbers, t.rows);

    // A numbers table to select the rows from; dropped at the end.
    db.executeImmediate("CREATE TABLE BENCH_NUMBERS (N INTEGER NOT NULL)");
    db.executeImmediate("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " +
                        std::to_string(numbers) +
                        ") DO BEGIN INSERT INTO BENCH_NUMBERS (N) VALUES (:I); I = I + 1; END END");

    db.executeImmediate(
        "CREATE TABLE PROVIDER (PROVIDER_ID VARCHAR(10) NOT NULL, PROVIDER_NAME CHAR(40), "
        "CONTACT_PERSON CHAR(20), TEL VARCHAR(20), PAY_DAYS SMALLINT, CENTER_PROVIDERID "
        "VARCHAR(10), CREATE_DATE DATE)");
    // Vendors come in groups of ten, the first of each group being the center vendor of all ten.
    db.executeImmediate(
        "INSERT INTO PROVIDER (PROVIDER_ID, PROVIDER_NAME, CONTACT_PERSON, TEL, PAY_DAYS, "
        "CENTER_PROVIDERID, CREATE_DATE) SELECT " +
        vendorCode("N + 1") +
        ", 'VENDOR ' || (N + 1), 'CONTACT ' || MOD(N, 50), '02-' || (2000000 " +
        "+ N), 30 + 15 * MOD(N, 3), " + vendorCode("(N / 10) * 10 + 1") +
        ", DATE '2015-01-01' + MOD(N * 37, 3000) FROM BENCH_NUMBERS WHERE N < " +
        std::to_string(shape.vendors));

    const auto perMillion = static_cast<long long>(std::llround(shape.share * 1000000.0));
    Generated made;
    made.tables = static_cast<int>(layouts.size()) + 1;
    made.centerTables = 1;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        const TableLayout& t = layouts[i];
        std::string columns =
            "ROW_ID INTEGER NOT NULL, DOC_NO VARCHAR(12), PROVIDER_ID VARCHAR(10)";
        std::string names = "ROW_ID, DOC_NO, PROVIDER_ID";
        const std::string vendor = vendorCode("VNO");
        std::string values = "N, 'D' || LPAD(CAST(N AS VARCHAR(11)), 11, '0'), " + vendor;
        if (t.account) {
            columns += ", PROVIDER_IDAC VARCHAR(10)";
            names += ", PROVIDER_IDAC";
            // Mostly the vendor itself; every tenth row is accounted to the next vendor.
            values += ", IIF(MOD(N, 10) = 9, " +
                      vendorCode("1 + MOD(VNO, " + std::to_string(shape.vendors) + ")") + ", " +
                      vendor + ")";
            ++made.accountTables;
        }
        if (t.center) {
            columns += ", CENTER_PROVIDERID VARCHAR(10)";
            names += ", CENTER_PROVIDERID";
            values += ", " + vendorCode("((VNO - 1) / 10) * 10 + 1");
            ++made.centerTables;
        }
        columns += ", GOODS_ID VARCHAR(13), DOC_DATE DATE, QTY INTEGER, AMT NUMERIC(12,2)";
        names += ", GOODS_ID, DOC_DATE, QTY, AMT";
        values +=
            ", LPAD(CAST(MOD(N * 7, 50000) AS VARCHAR(13)), 13, '0'), DATE '2024-01-01' + MOD(N, "
            "366), 1 + MOD(N * 13, 97), MOD(N * 17, 100000) / 100.00";
        db.executeImmediate("CREATE TABLE " + t.name + " (" + columns + ")");

        // The renamed vendor holds about `share` of each table's rows, spread through it; the
        // rest go round the other vendors.
        const std::string salt = std::to_string((static_cast<long long>(i) * 104729) % 1000000);
        const std::string picked = "MOD(CAST(N AS BIGINT) * 7919 + " + salt + ", 1000000)";
        const std::string vno = "IIF(" + picked + " < " + std::to_string(perMillion) +
                                ", 1, 2 + MOD(CAST(N AS BIGINT) * 31 + " + salt + ", " +
                                std::to_string(shape.vendors - 1) + "))";
        db.executeImmediate("INSERT INTO " + t.name + " (" + names + ") SELECT " + values +
                            " FROM (SELECT N, " + vno + " AS VNO FROM BENCH_NUMBERS WHERE N < " +
                            std::to_string(t.rows) + ")");
        made.rows += t.rows;
    }
    db.executeImmediate("DROP TABLE BENCH_NUMBERS");

    db.executeImmediate(
        "ALTER TABLE PROVIDER ADD CONSTRAINT PK_PROVIDER PRIMARY KEY (PROVIDER_ID)");
    for (const TableLayout& t : layouts) {
        if (t.primaryKey) {
            db.executeImmediate("ALTER TABLE " + t.name + " ADD CONSTRAINT PK_" + t.name +
                                " PRIMARY KEY (ROW_ID)");
        }
        if (shape.indexed) {
            db.executeImmediate("CREATE INDEX IX_" + t.name + " ON " + t.name + " (PROVIDER_ID)");
        }
    }

    for (const TableLayout& t : layouts) {
        db::Rows counted =
            db.query("SELECT COUNT(*) FROM " + t.name + " WHERE PROVIDER_ID = ?", {kRenamedVendor});
        made.renamedRows += std::stoll(counted.data.at(0).at(0).value_or("0"));
    }
    return made;
}

std::vector<TableDigest> digest(const std::string& path, const std::string& oldCode,
                                const std::string& newCode) {
    std::unique_ptr<db::FbAttachment> database = attach(path);
    // Tables only: a view shows rows that its tables already account for.
    db::Rows columns = database->query(
        "SELECT TRIM(F.RDB$RELATION_NAME), TRIM(F.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS F "
        "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = F.RDB$RELATION_NAME "
        "WHERE R.RDB$VIEW_BLR IS NULL AND F.RDB$FIELD_NAME IN ('PROVIDER_ID', 'PROVIDER_IDAC', "
        "'CENTER_PROVIDERID', 'ROW_ID') ORDER BY 1, 2");
    std::map<std::string, std::vector<std::string>> tables;
    for (const auto& row : columns.data) tables[row.at(0).value()].push_back(row.at(1).value());

    std::vector<TableDigest> out;
    for (const auto& [table, fields] : tables) {
        auto has = [&fields](const char* name) {
            return std::find(fields.begin(), fields.end(), name) != fields.end();
        };
        if (!has("PROVIDER_ID") && !has("PROVIDER_IDAC") && !has("CENTER_PROVIDERID")) continue;
        // A row is known by its key where the table has one; PROVIDER is known by its code.
        std::string row = has("ROW_ID") ? "CAST(ROW_ID AS VARCHAR(12))" : "''";
        for (const char* field : {"PROVIDER_ID", "PROVIDER_IDAC", "CENTER_PROVIDERID"}) {
            if (has(field)) row += " || '|' || COALESCE(" + std::string(field) + ", '-')";
        }
        auto counted = [&has](const char* field, const std::string& code) {
            if (!has(field)) return std::string("-1");
            return "COALESCE(SUM(IIF(" + std::string(field) + " = " + db::stringLiteral(code) +
                   ", 1, 0)), 0)";
        };
        std::string sql = "SELECT COUNT(*), COALESCE(SUM(MOD(HASH(" + row +
                          "), 1000000007)), 0), " + counted("PROVIDER_ID", oldCode) + ", " +
                          counted("PROVIDER_ID", newCode) + ", " +
                          counted("CENTER_PROVIDERID", oldCode) + " FROM \"" + table + "\"";
        db::Rows result = database->query(sql);
        const auto& values = result.data.at(0);
        auto at = [&values](std::size_t i) { return std::stoll(values.at(i).value_or("0")); };
        out.push_back({table, at(0), at(1), at(2), at(3), at(4)});
    }
    return out;
}

}  // namespace bench
