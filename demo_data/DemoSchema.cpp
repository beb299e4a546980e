// Builds the demo database: the tables and views of DemoTables.h, filled with rows made from the
// data of DemoData.h.

#include "demo_data/DemoSchema.h"

#include <string>
#include <vector>

#include "demo_data/DemoBuilder.h"
#include "demo_data/DemoData.h"
#include "demo_data/DemoTables.h"

namespace demo {

void Builder::vendors() {
    // Parameters here, not literals: the same path the tool's own statements take.
    for (const DemoVendor& v : kVendors) {
        // The creation date decides how many contracts a vendor gets later: contracts() gives the
        // 2018 vendors three years and the 2024 one a single year.
        m_db.execute(
            "INSERT INTO PROVIDER (PROVIDER_ID, PROVIDER_NAME, CONTACT_PERSON, TEL, FAX, "
            "ADDRESS, UNIFORM_NO, PAY_DAYS, CREATE_DATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {std::string(v.code), m_codePage.encode(v.name), m_codePage.encode(v.contact),
             std::string(v.tel), fax(std::string(v.tel)), m_codePage.encode(v.address),
             std::string(v.uniformNo), std::to_string(v.payDays),
             v.share > 0 ? "2018-03-01" : "2024-11-15"});
        // Vendors without a center keep a null here rather than an empty string. goods() and
        // purchases() rely on that: COALESCE(center, vendor) falls back to the vendor only on
        // null.
        if (!v.center.empty()) {
            m_db.execute("UPDATE PROVIDER SET CENTER_PROVIDERID = ? WHERE PROVIDER_ID = ?",
                         {std::string(v.center), std::string(v.code)});
        }
    }
}

void Builder::lookups() {
    // All the inserts travel as one EXECUTE BLOCK, a single statement. They name no columns, so
    // the values must follow the column order of the tables.
    std::string block = "EXECUTE BLOCK AS BEGIN\n";
    for (const auto& d : kDepts) {
        block += "INSERT INTO DEPT VALUES (" + quote(d[0]) + ", " + text(d[1]) + ");\n";
    }
    for (const auto& s : kStores) {
        block += "INSERT INTO STORE VALUES (" + quote(s[0]) + ", " + text(s[1]) + ");\n";
    }
    int n = 0;
    for (const char* name : kPromotions) {
        ++n;
        // The number is padded to two digits after the six characters of "PM2024". goods() reads
        // it back from position 7, so the prefix must keep its length.
        std::string no = "PM2024" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        // Promotions start 45 days apart and end 20 days after they start, so they never overlap:
        // the second runs from day 45 to day 65 after January 1.
        block += "INSERT INTO PROMOTION VALUES (" + quote(no) + ", " + text(name) +
                 ", DATE '2024-01-01' + " + std::to_string((n - 1) * 45) +
                 ", DATE '2024-01-01' + " + std::to_string((n - 1) * 45 + 20) + ");\n";
    }
    run(block + "END");
}

// Needs the vendors, stores and promotions in place. GOODS comes first because the vendor lists,
// the stock and the promotion lines are selected from it; the counts and order suggestions are
// then selected from STOCK.
void Builder::goods() {
    std::vector<std::string> names;
    std::vector<std::string> depts;
    std::vector<std::string> units;
    for (const Product& p : kProducts) {
        names.push_back(p.name);
        depts.push_back(p.dept);
        units.push_back(p.unit);
    }
    // Every value follows from I. For I = 17 the id is 4710000000018, the product is the third one
    // in its second size (17 / 15 = 1), and the cost is 8 + 51 + 0.25 = 59.25. The vendor number
    // 631 falls on slot 10 of 27, K011, whose center B002 goes into PROVIDER_IDAC. Pieces used
    // inside the INSERT write :I, since a variable in a DML statement needs the colon; the one in
    // the plain assignment to V writes I.
    run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            DECLARE V VARCHAR(10);
            DECLARE C VARCHAR(10);
            DECLARE ITEM_COST NUMERIC(12,2);
            BEGIN
              WHILE (I < {GOODS}) DO
              BEGIN
                V = {VENDOR};
                SELECT CENTER_PROVIDERID FROM PROVIDER WHERE PROVIDER_ID = :V INTO :C;
                ITEM_COST = 8 + MOD(I * 13, 170) + MOD(I, 4) * 0.25;
                INSERT INTO GOODS (GOODS_ID, GOODS_NAME, DEPT_ID, UNIT, PROVIDER_ID, PROVIDER_IDAC,
                                   COST, PRICE, TAX_TYPE, STATUS)
                VALUES ({GOODS_ID}, {NAME} || ' ' || {SIZE}, {DEPT}, {UNIT}, :V, COALESCE(:C, :V),
                        :ITEM_COST, ROUND(:ITEM_COST * 1.3, 0), IIF(MOD(:I, 17) = 0, '0', '1'),
                        IIF(MOD(:I, 23) = 0, 'D', 'A'));
                I = I + 1;
              END
            END)",
        {{"{GOODS}", std::to_string(kGoods)},
         {"{VENDOR}", vendorFor("I * 37 + I / 7")},
         {"{GOODS_ID}", goodsId(":I")},
         {"{NAME}", chooseText(":I", names)},
         {"{SIZE}", chooseText(":I / 15", kSizes)},
         {"{DEPT}", choose(":I", depts, quote)},
         {"{UNIT}", chooseText(":I", units)}});

    // Every goods from its main vendor, and every fourth also from a second one, so that
    // two vendors often carry the same goods.
    run(R"(INSERT INTO PROVIDER_GOODS (PROVIDER_ID, GOODS_ID, PURCHASE_PRICE, MIN_ORDER_QTY,
                                         LAST_PURCHASE)
            SELECT PROVIDER_ID, GOODS_ID, COST, 12, NULL FROM GOODS)");
    // goodsIndex turns the id back into I. For I = 0 the main vendor is A001 and the formula gives
    // D004, which lists the goods at 8.40 instead of 8.00. Where both formulas give the same
    // vendor the row is dropped, as that pair was inserted just above.
    run(R"(INSERT INTO PROVIDER_GOODS (PROVIDER_ID, GOODS_ID, PURCHASE_PRICE, MIN_ORDER_QTY,
                                         LAST_PURCHASE)
            SELECT ALT, GOODS_ID, COST * 1.05, 24, NULL
            FROM (SELECT {VENDOR} AS ALT, PROVIDER_ID, GOODS_ID, COST
                  FROM GOODS WHERE MOD({N}, 4) = 0)
            WHERE ALT <> PROVIDER_ID)",
        {{"{VENDOR}", vendorFor(goodsIndex("GOODS_ID") + " * 11 + 3")},
         {"{N}", goodsIndex("GOODS_ID")}});
    // A branch also lists some of its center's goods, so merging a branch onto its center
    // (the usual merge) meets the key too.
    run(R"(INSERT INTO PROVIDER_GOODS (PROVIDER_ID, GOODS_ID, PURCHASE_PRICE, MIN_ORDER_QTY,
                                         LAST_PURCHASE)
            SELECT P.PROVIDER_ID, G.GOODS_ID, G.COST, 6, NULL
            FROM PROVIDER P JOIN GOODS G ON G.PROVIDER_ID = P.CENTER_PROVIDERID
            WHERE MOD({N}, 5) = 1
              AND EXISTS (SELECT 1 FROM GOODS O WHERE O.PROVIDER_ID = P.PROVIDER_ID)
              AND NOT EXISTS (SELECT 1 FROM PROVIDER_GOODS X
                              WHERE X.PROVIDER_ID = P.PROVIDER_ID AND X.GOODS_ID = G.GOODS_ID))",
        {{"{N}", goodsIndex("G.GOODS_ID")}});

    // One row for each store and goods, with a quantity from 0 to 119. The store's number shifts
    // it by 13, so the first goods has 13, 26 and 39 in the three stores.
    run(R"(INSERT INTO STOCK (STORE_ID, GOODS_ID, PROVIDER_ID, QTY, LAST_IN_DATE)
            SELECT S.STORE_ID, G.GOODS_ID, G.PROVIDER_ID,
                   MOD({N} * 7 + CAST(SUBSTRING(S.STORE_ID FROM 2) AS INTEGER) * 13, 120),
                   DATE '2024-12-01' + MOD({N}, 28)
            FROM STORE S CROSS JOIN GOODS G)",
        {{"{N}", goodsIndex("G.GOODS_ID")}});
    // S001 is counted in full, S002 only where the quantity is even, and S003 not at all.
    run(R"(INSERT INTO INVENTORY_COUNT (COUNT_DATE, STORE_ID, GOODS_ID, PROVIDER_ID, BOOK_QTY,
                                          COUNT_QTY)
            SELECT DATE '2024-06-30', STORE_ID, GOODS_ID, PROVIDER_ID, QTY,
                   QTY - IIF(MOD(QTY, 11) = 0, 2, 0)
            FROM STOCK WHERE STORE_ID = 'S001' OR (STORE_ID = 'S002' AND MOD(QTY, 2) = 0))");
    // Only stock under 30 gets a suggestion, which fills it up to 60: a quantity of 13 suggests
    // 47.
    run(R"(INSERT INTO ORDER_SUGGEST (STORE_ID, GOODS_ID, PROVIDER_ID, SAFETY_QTY, SUGGEST_QTY)
            SELECT STORE_ID, GOODS_ID, PROVIDER_ID, 30, 60 - QTY FROM STOCK WHERE QTY < 30)");
    // Products repeat every 15 goods, so each promotion covers one product in its various sizes.
    // Promotion 1 takes I = 14, 29, 44 and so on, and no goods falls into two promotions.
    run(R"(INSERT INTO PROMOTION_SUB (PROMO_NO, GOODS_ID, PROVIDER_ID, PROMO_PRICE, SUBSIDY_AMT)
            SELECT P.PROMO_NO, G.GOODS_ID, G.PROVIDER_ID, ROUND(G.PRICE * 0.85, 0),
                   ROUND(G.PRICE * 0.05, 0)
            FROM PROMOTION P CROSS JOIN GOODS G
            WHERE MOD({N} + CAST(SUBSTRING(P.PROMO_NO FROM 7) AS INTEGER), 15) = 0)",
        {{"{N}", goodsIndex("G.GOODS_ID")}});
}

void Builder::contracts() {
    // Contracts run from the creation year, but no earlier than 2022, through 2024. Each vendor
    // thus has exactly one for 2024, which the rebates in purchases() join to. The rate lies
    // between 1 and 2.5: A001 in 2024 gives 1 + MOD(2025, 4) * 0.5 = 1.5.
    run(R"(EXECUTE BLOCK AS
            DECLARE V VARCHAR(10);
            DECLARE Y INTEGER;
            BEGIN
              FOR SELECT PROVIDER_ID, EXTRACT(YEAR FROM CREATE_DATE) FROM PROVIDER
                  INTO :V, :Y DO
              BEGIN
                Y = MAXVALUE(Y, 2022);
                WHILE (Y <= 2024) DO
                BEGIN
                  INSERT INTO PROVIDER_CONTRACT (PROVIDER_ID, CONTRACT_YEAR, REBATE_RATE,
                                                 LISTING_FEE)
                  VALUES (:V, :Y, 1 + MOD(:Y + CAST(SUBSTRING(:V FROM 2) AS INTEGER), 4) * 0.5,
                          5000 * (1 + MOD(:Y, 3)));
                  Y = Y + 1;
                END
              END
            END)");
    run(R"(INSERT INTO PROVIDER_BANK (BANK_ID, ACCOUNT_NO, PROVIDER_ID, ACCOUNT_NAME)
            SELECT {BANK}, '1020' || LPAD(SUBSTRING(UNIFORM_NO FROM 3), 10, '0'), PROVIDER_ID,
                   PROVIDER_NAME
            FROM PROVIDER)",
        {{"{BANK}", choose("CAST(SUBSTRING(PROVIDER_ID FROM 2) AS INTEGER)", kBanks, quote)}});
}

void Builder::purchases() {
    // Order and receipt share the number I + 1, which the returns below use to find their receipt.
    // The lines are inserted before their headers because the total is summed over them. For I = 4
    // the remainder by 9 is 4, so PO00000005 stays open and has no receipt. The date formula
    // spreads the orders over the year and keeps every receipt within 2024, as the rebate query
    // requires. Quantities are multiples of 6, from 6 to 48.
    run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            DECLARE V VARCHAR(10);
            DECLARE C VARCHAR(10);
            DECLARE PO VARCHAR(12);
            DECLARE RC VARCHAR(12);
            DECLARE ST VARCHAR(4);
            DECLARE D DATE;
            DECLARE SEQ SMALLINT;
            DECLARE G VARCHAR(13);
            DECLARE ITEM_COST NUMERIC(12,2);
            DECLARE ITEM_QTY INTEGER;
            DECLARE TOTAL NUMERIC(12,2);
            DECLARE RECEIVED SMALLINT;
            BEGIN
              WHILE (I < {ORDERS}) DO
              BEGIN
                V = {VENDOR};
                SELECT CENTER_PROVIDERID FROM PROVIDER WHERE PROVIDER_ID = :V INTO :C;
                PO = {PO_NO};
                RC = {RECEIVE_NO};
                ST = 'S00' || (MOD(I, 3) + 1);
                D = DATE '2024-01-02' + (I * 355) / {ORDERS};
                -- The last orders and a few others are still waiting for the goods.
                RECEIVED = IIF(I < {ORDERS} - 20 AND MOD(I, 9) <> 4, 1, 0);
                SEQ = 0;
                TOTAL = 0;
                FOR SELECT FIRST (1 + MOD(:I, 5)) SKIP (MOD(:I, 3)) GOODS_ID, COST
                    FROM GOODS WHERE PROVIDER_ID = :V ORDER BY GOODS_ID
                    INTO :G, :ITEM_COST DO
                BEGIN
                  SEQ = SEQ + 1;
                  ITEM_QTY = 6 * (1 + MOD(I + SEQ, 8));
                  INSERT INTO PURCHASE_ORDER_SUB (PO_NO, SEQ_NO, GOODS_ID, PROVIDER_ID, QTY, COST,
                                                  AMT)
                  VALUES (:PO, :SEQ, :G, :V, :ITEM_QTY, :ITEM_COST, :ITEM_QTY * :ITEM_COST);
                  IF (RECEIVED = 1) THEN
                    INSERT INTO RECEIVE_SUB (RECEIVE_NO, SEQ_NO, GOODS_ID, PROVIDER_ID, QTY, COST,
                                             AMT)
                    VALUES (:RC, :SEQ, :G, :V, :ITEM_QTY, :ITEM_COST, :ITEM_QTY * :ITEM_COST);
                  TOTAL = TOTAL + ITEM_QTY * ITEM_COST;
                END
                INSERT INTO PURCHASE_ORDER (PO_NO, STORE_ID, PROVIDER_ID, PROVIDER_IDAC,
                                            CENTER_PROVIDERID, ORDER_DATE, DELIVERY_DATE,
                                            TOTAL_AMT, STATUS)
                VALUES (:PO, :ST, :V, COALESCE(:C, :V), :C, :D, :D + 3, :TOTAL,
                        IIF(:RECEIVED = 1, 'C', 'O'));
                IF (RECEIVED = 1) THEN
                  INSERT INTO RECEIVE_MASTER (RECEIVE_NO, PO_NO, STORE_ID, PROVIDER_ID,
                                              PROVIDER_IDAC, CENTER_PROVIDERID, RECEIVE_DATE,
                                              INVOICE_NO, TOTAL_AMT)
                  VALUES (:RC, :PO, :ST, :V, COALESCE(:C, :V), :C, :D + 3,
                          'KX' || LPAD(CAST(MOD(:I * 7919 + 1234567, 100000000) AS VARCHAR(8)),
                                       8, '0'),
                          :TOTAL);
                I = I + 1;
              END
            END)",
        {{"{ORDERS}", std::to_string(kPurchaseOrders)},
         {"{VENDOR}", vendorFor("I * 37 + I / 7 + 5")},
         {"{PO_NO}", docNo("PO", "I + 1")},
         {"{RECEIVE_NO}", docNo("RC", "I + 1")}});

    // Takes the receipts whose number leaves 3 when divided by 7, and keeps that number:
    // RC00000003 becomes RT00000003. The total is 0 until the lines exist.
    run(R"(INSERT INTO RETURN_MASTER (RETURN_NO, STORE_ID, PROVIDER_ID, PROVIDER_IDAC,
                                        RETURN_DATE, REASON, TOTAL_AMT)
            SELECT 'RT' || SUBSTRING(RECEIVE_NO FROM 3), STORE_ID, PROVIDER_ID, PROVIDER_IDAC,
                   RECEIVE_DATE + 10, {REASON}, 0
            FROM RECEIVE_MASTER WHERE MOD(CAST(SUBSTRING(RECEIVE_NO FROM 3) AS INTEGER), 7) = 3)",
        {{"{REASON}",
          chooseText("CAST(SUBSTRING(RECEIVE_NO FROM 3) AS INTEGER)", kReturnReasons)}});
    // Returns a sixth of the first two lines of a receipt. The division is exact because purchase
    // quantities are multiples of 6: 24 bought gives 4 returned.
    run(R"(INSERT INTO RETURN_SUB (RETURN_NO, SEQ_NO, GOODS_ID, PROVIDER_ID, QTY, COST, AMT)
            SELECT R.RETURN_NO, S.SEQ_NO, S.GOODS_ID, S.PROVIDER_ID, S.QTY / 6, S.COST,
                   S.QTY / 6 * S.COST
            FROM RECEIVE_SUB S JOIN RETURN_MASTER R
              ON R.RETURN_NO = 'RT' || SUBSTRING(S.RECEIVE_NO FROM 3)
            WHERE S.SEQ_NO <= 2)");
    run(R"(UPDATE RETURN_MASTER R SET TOTAL_AMT =
            (SELECT SUM(AMT) FROM RETURN_SUB S WHERE S.RETURN_NO = R.RETURN_NO))");

    // The receipt total includes the tax. Taking the tax as the remainder after rounding keeps
    // both parts adding up to the total: 1050 splits into 1000 and 50. A branch's invoice carries
    // the uniform number of its center, through PROVIDER_IDAC.
    run(R"(INSERT INTO INVOICE_RECEIVED (INVOICE_NO, PROVIDER_ID, PROVIDER_IDAC, INVOICE_DATE,
                                           UNIFORM_NO, AMT, TAX)
            SELECT R.INVOICE_NO, R.PROVIDER_ID, R.PROVIDER_IDAC, R.RECEIVE_DATE, P.UNIFORM_NO,
                   ROUND(R.TOTAL_AMT / 1.05, 0), R.TOTAL_AMT - ROUND(R.TOTAL_AMT / 1.05, 0)
            FROM RECEIVE_MASTER R JOIN PROVIDER P ON P.PROVIDER_ID = R.PROVIDER_IDAC)");

    // Integer division finds the quarter: May gives (5 - 1) / 3 + 1 = 2. MAX merely satisfies the
    // GROUP BY, since one 2024 contract matches each vendor. The rate is a percentage, so 100000
    // at 1.5 gives 1500.
    run(R"(INSERT INTO PROVIDER_REBATE (PROVIDER_ID, PROVIDER_IDAC, REBATE_QUARTER,
                                          PURCHASE_AMT, REBATE_AMT)
            SELECT R.PROVIDER_ID, R.PROVIDER_IDAC, R.Q, SUM(R.TOTAL_AMT),
                   ROUND(SUM(R.TOTAL_AMT) * MAX(K.REBATE_RATE) / 100, 0)
            FROM (SELECT PROVIDER_ID, PROVIDER_IDAC, TOTAL_AMT,
                         '2024Q' || ((EXTRACT(MONTH FROM RECEIVE_DATE) - 1) / 3 + 1) AS Q
                  FROM RECEIVE_MASTER) R
            JOIN PROVIDER_CONTRACT K
              ON K.PROVIDER_ID = R.PROVIDER_ID AND K.CONTRACT_YEAR = 2024
            GROUP BY R.PROVIDER_ID, R.PROVIDER_IDAC, R.Q)");

    // When each vendor last delivered each of its goods, from the receipts just made.
    run(R"(UPDATE PROVIDER_GOODS PG SET LAST_PURCHASE =
            (SELECT MAX(M.RECEIVE_DATE) FROM RECEIVE_SUB S
             JOIN RECEIVE_MASTER M ON M.RECEIVE_NO = S.RECEIVE_NO
             WHERE S.PROVIDER_ID = PG.PROVIDER_ID AND S.GOODS_ID = PG.GOODS_ID))");
}

// The order matters: goods() reads the vendors, stores and promotions, contracts() the vendors'
// creation dates, and purchases() the goods and the 2024 contracts. An exception from one step
// reaches the caller, and the steps after it do not run.
DemoCounts buildDemoDatabase(db::FbAttachment& database, const db::CodePage& codePage) {
    Builder b(database, codePage);
    for (const char* sql : kTables) b.run(sql);
    b.views();
    b.vendors();
    b.lookups();
    b.goods();
    b.contracts();
    b.purchases();
    b.payables();
    b.storeActivity();
    return b.counts();
}

}  // namespace demo
