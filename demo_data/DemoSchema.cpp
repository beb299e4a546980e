// Builds the demo database: the tables and views of DemoTables.h, filled with rows made from the
// data of DemoData.h.

#include "demo_data/DemoSchema.h"

#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/SqlText.h"
#include "demo_data/DemoData.h"
#include "demo_data/DemoTables.h"

namespace demo {

namespace {

class Builder {
public:
    Builder(db::FbAttachment& database, const db::CodePage& codePage)
        : m_db(database), m_codePage(codePage) {}

    void run(const std::string& sql) { m_db.executeImmediate(sql); }

    // The statements are written whole, with {MARKERS} for the pieces built here, so that they
    // read as the SQL they are. Only the written text is scanned: a piece in Big5 may well
    // hold a brace byte.
    void run(std::string_view sql,
             std::initializer_list<std::pair<std::string_view, std::string>> pieces) {
        std::string out;
        std::size_t from = 0;
        for (std::size_t open; (open = sql.find('{', from)) != std::string_view::npos;) {
            std::size_t close = sql.find('}', open);
            std::string_view marker = sql.substr(open, close - open + 1);
            const std::string* piece = nullptr;
            for (const auto& [name, text] : pieces) {
                if (name == marker) piece = &text;
            }
            if (piece == nullptr) throw std::logic_error("No piece for " + std::string(marker));
            out.append(sql.substr(from, open - from));
            out += *piece;
            from = open + marker.size();
        }
        out.append(sql.substr(from));
        run(out);
    }

    // A literal of text in the shop's code page, ready to sit in a statement: the statements
    // travel as bytes with no conversion, like everything else on this connection.
    std::string text(std::string_view utf8) const { return quote(m_codePage.encode(utf8)); }

    static std::string quote(std::string_view bytes) { return db::stringLiteral(bytes); }

    // PSQL has no arrays, so "the n-th of these values" is spelt out as a CASE.
    template <typename Range, typename Literal>
    static std::string choose(const std::string& n, const Range& values, Literal literal) {
        std::string sql = "CASE MOD(" + n + ", " + std::to_string(std::size(values)) + ")";
        int i = 0;
        for (const auto& v : values) sql += " WHEN " + std::to_string(i++) + " THEN " + literal(v);
        return sql + " END";
    }
    template <typename Range>
    std::string chooseText(const std::string& n, const Range& values) const {
        return choose(n, values, [this](const auto& v) { return text(v); });
    }

    // A vendor code for the number n, each vendor as often as its share asks; the shares are
    // interleaved so that consecutive numbers land on different vendors.
    static std::string vendorFor(const std::string& n) {
        std::vector<int> left;
        for (const DemoVendor& v : kVendors) left.push_back(v.share);
        std::vector<std::string> slots;
        for (bool more = true; more;) {
            more = false;
            for (std::size_t i = 0; i < left.size(); ++i) {
                if (left[i] > 0) {
                    slots.push_back(std::string(kVendors[i].code));
                    --left[i];
                    more = true;
                }
            }
        }
        return choose(n, slots, [](const std::string& code) { return quote(code); });
    }

    void vendors() {
        // Parameters here, not literals: the same path the tool's own statements take.
        for (const DemoVendor& v : kVendors) {
            m_db.execute(
                "INSERT INTO PROVIDER (PROVIDER_ID, PROVIDER_NAME, CONTACT_PERSON, TEL, FAX, "
                "ADDRESS, UNIFORM_NO, PAY_DAYS, CREATE_DATE) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {std::string(v.code), m_codePage.encode(v.name), m_codePage.encode(v.contact),
                 std::string(v.tel), fax(std::string(v.tel)), m_codePage.encode(v.address),
                 std::string(v.uniformNo), std::to_string(v.payDays),
                 v.share > 0 ? "2018-03-01" : "2024-11-15"});
            if (!v.center.empty()) {
                m_db.execute("UPDATE PROVIDER SET CENTER_PROVIDERID = ? WHERE PROVIDER_ID = ?",
                             {std::string(v.center), std::string(v.code)});
            }
        }
    }

    void lookups() {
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
            std::string no = "PM2024" + std::string(n < 10 ? "0" : "") + std::to_string(n);
            block += "INSERT INTO PROMOTION VALUES (" + quote(no) + ", " + text(name) +
                     ", DATE '2024-01-01' + " + std::to_string((n - 1) * 45) +
                     ", DATE '2024-01-01' + " + std::to_string((n - 1) * 45 + 20) + ");\n";
        }
        run(block + "END");
    }

    void goods() {
        std::vector<std::string> names;
        std::vector<std::string> depts;
        std::vector<std::string> units;
        for (const Product& p : kProducts) {
            names.push_back(p.name);
            depts.push_back(p.dept);
            units.push_back(p.unit);
        }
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

        run(R"(INSERT INTO STOCK (STORE_ID, GOODS_ID, PROVIDER_ID, QTY, LAST_IN_DATE)
            SELECT S.STORE_ID, G.GOODS_ID, G.PROVIDER_ID,
                   MOD({N} * 7 + CAST(SUBSTRING(S.STORE_ID FROM 2) AS INTEGER) * 13, 120),
                   DATE '2024-12-01' + MOD({N}, 28)
            FROM STORE S CROSS JOIN GOODS G)",
            {{"{N}", goodsIndex("G.GOODS_ID")}});
        run(R"(INSERT INTO INVENTORY_COUNT (COUNT_DATE, STORE_ID, GOODS_ID, PROVIDER_ID, BOOK_QTY,
                                          COUNT_QTY)
            SELECT DATE '2024-06-30', STORE_ID, GOODS_ID, PROVIDER_ID, QTY,
                   QTY - IIF(MOD(QTY, 11) = 0, 2, 0)
            FROM STOCK WHERE STORE_ID = 'S001' OR (STORE_ID = 'S002' AND MOD(QTY, 2) = 0))");
        run(R"(INSERT INTO ORDER_SUGGEST (STORE_ID, GOODS_ID, PROVIDER_ID, SAFETY_QTY, SUGGEST_QTY)
            SELECT STORE_ID, GOODS_ID, PROVIDER_ID, 30, 60 - QTY FROM STOCK WHERE QTY < 30)");
        run(R"(INSERT INTO PROMOTION_SUB (PROMO_NO, GOODS_ID, PROVIDER_ID, PROMO_PRICE, SUBSIDY_AMT)
            SELECT P.PROMO_NO, G.GOODS_ID, G.PROVIDER_ID, ROUND(G.PRICE * 0.85, 0),
                   ROUND(G.PRICE * 0.05, 0)
            FROM PROMOTION P CROSS JOIN GOODS G
            WHERE MOD({N} + CAST(SUBSTRING(P.PROMO_NO FROM 7) AS INTEGER), 15) = 0)",
            {{"{N}", goodsIndex("G.GOODS_ID")}});
    }

    void contracts() {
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

    void purchases() {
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

        run(R"(INSERT INTO RETURN_MASTER (RETURN_NO, STORE_ID, PROVIDER_ID, PROVIDER_IDAC,
                                        RETURN_DATE, REASON, TOTAL_AMT)
            SELECT 'RT' || SUBSTRING(RECEIVE_NO FROM 3), STORE_ID, PROVIDER_ID, PROVIDER_IDAC,
                   RECEIVE_DATE + 10, {REASON}, 0
            FROM RECEIVE_MASTER WHERE MOD(CAST(SUBSTRING(RECEIVE_NO FROM 3) AS INTEGER), 7) = 3)",
            {{"{REASON}",
              chooseText("CAST(SUBSTRING(RECEIVE_NO FROM 3) AS INTEGER)", kReturnReasons)}});
        run(R"(INSERT INTO RETURN_SUB (RETURN_NO, SEQ_NO, GOODS_ID, PROVIDER_ID, QTY, COST, AMT)
            SELECT R.RETURN_NO, S.SEQ_NO, S.GOODS_ID, S.PROVIDER_ID, S.QTY / 6, S.COST,
                   S.QTY / 6 * S.COST
            FROM RECEIVE_SUB S JOIN RETURN_MASTER R
              ON R.RETURN_NO = 'RT' || SUBSTRING(S.RECEIVE_NO FROM 3)
            WHERE S.SEQ_NO <= 2)");
        run(R"(UPDATE RETURN_MASTER R SET TOTAL_AMT =
            (SELECT SUM(AMT) FROM RETURN_SUB S WHERE S.RETURN_NO = R.RETURN_NO))");

        run(R"(INSERT INTO INVOICE_RECEIVED (INVOICE_NO, PROVIDER_ID, PROVIDER_IDAC, INVOICE_DATE,
                                           UNIFORM_NO, AMT, TAX)
            SELECT R.INVOICE_NO, R.PROVIDER_ID, R.PROVIDER_IDAC, R.RECEIVE_DATE, P.UNIFORM_NO,
                   ROUND(R.TOTAL_AMT / 1.05, 0), R.TOTAL_AMT - ROUND(R.TOTAL_AMT / 1.05, 0)
            FROM RECEIVE_MASTER R JOIN PROVIDER P ON P.PROVIDER_ID = R.PROVIDER_IDAC)");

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

    void payables() {
        const std::string receiveMonth =
            "EXTRACT(YEAR FROM RECEIVE_DATE) * 100 + EXTRACT(MONTH FROM RECEIVE_DATE)";
        run(R"(EXECUTE BLOCK AS
            DECLARE N INTEGER = 0;
            DECLARE V VARCHAR(10);
            DECLARE AC VARCHAR(10);
            DECLARE C VARCHAR(10);
            DECLARE YM INTEGER;
            DECLARE DUE_AMT NUMERIC(12,2);
            DECLARE LAST_DATE DATE;
            DECLARE PNO VARCHAR(12);
            DECLARE SEQ SMALLINT;
            DECLARE DOC VARCHAR(12);
            DECLARE DOC_AMT NUMERIC(12,2);
            DECLARE RT VARCHAR(12);
            DECLARE RT_AMT NUMERIC(12,2);
            BEGIN
              FOR SELECT PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID, RECEIVE_MONTH,
                         SUM(TOTAL_AMT), MAX(RECEIVE_DATE)
                  FROM (SELECT PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID, TOTAL_AMT,
                               RECEIVE_DATE, {MONTH} AS RECEIVE_MONTH
                        FROM RECEIVE_MASTER)
                  GROUP BY PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID, RECEIVE_MONTH
                  ORDER BY RECEIVE_MONTH, PROVIDER_ID
                  INTO :V, :AC, :C, :YM, :DUE_AMT, :LAST_DATE DO
              BEGIN
                N = N + 1;
                PNO = {PAYABLE_NO};
                SEQ = 0;
                FOR SELECT RECEIVE_NO, TOTAL_AMT FROM RECEIVE_MASTER
                    WHERE PROVIDER_ID = :V AND {MONTH} = :YM
                    ORDER BY RECEIVE_NO INTO :DOC, :DOC_AMT DO
                BEGIN
                  SEQ = SEQ + 1;
                  INSERT INTO PAYABLE_SUB (PAYABLE_NO, SEQ_NO, DOC_TYPE, DOC_NO, PROVIDER_ID, AMT)
                  VALUES (:PNO, :SEQ, 'RC', :DOC, :V, :DOC_AMT);
                  RT = NULL;
                  SELECT RETURN_NO, TOTAL_AMT FROM RETURN_MASTER
                  WHERE RETURN_NO = 'RT' || SUBSTRING(:DOC FROM 3) INTO :RT, :RT_AMT;
                  IF (RT IS NOT NULL) THEN
                  BEGIN
                    SEQ = SEQ + 1;
                    INSERT INTO PAYABLE_SUB (PAYABLE_NO, SEQ_NO, DOC_TYPE, DOC_NO, PROVIDER_ID,
                                             AMT)
                    VALUES (:PNO, :SEQ, 'RT', :RT, :V, -:RT_AMT);
                    DUE_AMT = DUE_AMT - RT_AMT;
                  END
                END
                -- Settled up to September; the last quarter is still open.
                INSERT INTO PAYABLE (PAYABLE_NO, PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID,
                                     PAY_MONTH, DUE_DATE, AMT, PAID_AMT, STATUS)
                VALUES (:PNO, :V, :AC, :C, :YM, :LAST_DATE + 45, :DUE_AMT,
                        IIF(:YM < 202410, :DUE_AMT, 0), IIF(:YM < 202410, 'P', 'O'));
              END
            END)",
            {{"{MONTH}", receiveMonth}, {"{PAYABLE_NO}", docNo("AP", "N")}});

        const std::string quarter =
            "(CAST(PAY_MONTH AS INTEGER) / 100 * 10 + "
            "(MOD(CAST(PAY_MONTH AS INTEGER), 100) - 1) / 3 + 1)";
        run(R"(EXECUTE BLOCK AS
            DECLARE N INTEGER = 0;
            DECLARE V VARCHAR(10);
            DECLARE C VARCHAR(10);
            DECLARE Q INTEGER;
            DECLARE PAID_SUM NUMERIC(12,2);
            DECLARE PAY_DATE DATE;
            DECLARE UNO VARCHAR(12);
            DECLARE SEQ SMALLINT;
            DECLARE PNO VARCHAR(12);
            DECLARE PAMT NUMERIC(12,2);
            BEGIN
              FOR SELECT PROVIDER_ID, CENTER_PROVIDERID, PAY_QUARTER, SUM(AMT), MAX(DUE_DATE)
                  FROM (SELECT PROVIDER_ID, CENTER_PROVIDERID, AMT, DUE_DATE,
                               {QUARTER} AS PAY_QUARTER
                        FROM PAYABLE WHERE STATUS = 'P')
                  GROUP BY PROVIDER_ID, CENTER_PROVIDERID, PAY_QUARTER
                  ORDER BY PAY_QUARTER, PROVIDER_ID
                  INTO :V, :C, :Q, :PAID_SUM, :PAY_DATE DO
              BEGIN
                N = N + 1;
                UNO = {UPAY_NO};
                SEQ = 0;
                FOR SELECT PAYABLE_NO, AMT FROM PAYABLE
                    WHERE STATUS = 'P' AND PROVIDER_ID = :V AND {QUARTER} = :Q
                    ORDER BY PAYABLE_NO INTO :PNO, :PAMT DO
                BEGIN
                  SEQ = SEQ + 1;
                  INSERT INTO UPAY_SUB (UPAY_NO, SEQ_NO, PAYABLE_NO, PROVIDER_ID,
                                        CENTER_PROVIDERID, AMT)
                  VALUES (:UNO, :SEQ, :PNO, :V, :C, :PAMT);
                END
                INSERT INTO UPAY_TOTAL (UPAY_NO, PROVIDER_ID, CENTER_PROVIDERID, UPAY_DATE,
                                        TOTAL_AMT, CHECK_NO, STATUS)
                VALUES (:UNO, :V, :C, :PAY_DATE, :PAID_SUM, {CHECK_NO}, 'P');
              END
            END)",
            {{"{QUARTER}", quarter},
             {"{UPAY_NO}", docNo("UP", "N")},
             {"{CHECK_NO}", docNo("CK", ":N + 5000")}});

        // A payment run someone started for part of the open payables and never finished.
        run(R"(INSERT INTO UPAY_SUB_TEMP (USER_ID, SEQ_NO, PAYABLE_NO, PROVIDER_ID,
                                        CENTER_PROVIDERID, AMT, PAY_FLAG)
            SELECT 'ACC01', ROW_NUMBER() OVER (ORDER BY PAYABLE_NO), PAYABLE_NO, PROVIDER_ID,
                   CENTER_PROVIDERID, AMT, 'Y'
            FROM PAYABLE
            WHERE STATUS = 'O' AND MOD(CAST(SUBSTRING(PAYABLE_NO FROM 3) AS INTEGER), 2) = 0)");

        run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            DECLARE V VARCHAR(10);
            DECLARE C VARCHAR(10);
            BEGIN
              WHILE (I < 90) DO
              BEGIN
                V = {VENDOR};
                SELECT CENTER_PROVIDERID FROM PROVIDER WHERE PROVIDER_ID = :V INTO :C;
                INSERT INTO DEDUCTION (DEDUCT_NO, PROVIDER_ID, PROVIDER_IDAC, CENTER_PROVIDERID,
                                       DEDUCT_DATE, ITEM, AMT)
                VALUES ({DEDUCT_NO}, :V, COALESCE(:C, :V), :C, DATE '2024-01-05' + :I * 4,
                        {ITEM}, 500 * (1 + MOD(:I * 7, 12)));
                I = I + 1;
              END
            END)",
            {{"{VENDOR}", vendorFor("I * 13 + I / 5 + 2")},
             {"{DEDUCT_NO}", docNo("DD", ":I + 1")},
             {"{ITEM}", chooseText(":I", kDeductionItems)}});

        std::string consigners;
        for (const DemoVendor& v : kVendors) {
            if (v.consignment) consigners += (consigners.empty() ? "" : ", ") + quote(v.code);
        }
        run(R"(EXECUTE BLOCK AS
            DECLARE V VARCHAR(10);
            DECLARE C VARCHAR(10);
            DECLARE M INTEGER;
            BEGIN
              FOR SELECT PROVIDER_ID, CENTER_PROVIDERID FROM PROVIDER
                  WHERE PROVIDER_ID IN ({CONSIGNERS})
                  INTO :V, :C DO
              BEGIN
                M = 1;
                WHILE (M <= 12) DO
                BEGIN
                  INSERT INTO CONSIGN_SETTLE (SETTLE_MONTH, PROVIDER_ID, PROVIDER_IDAC,
                                              CENTER_PROVIDERID, SALE_AMT, COMMISSION_RATE,
                                              SETTLE_AMT)
                  VALUES (202400 + :M, :V, COALESCE(:C, :V), :C,
                          20000 + MOD(:M * 7919 + CAST(SUBSTRING(:V FROM 2) AS INTEGER) * 104729,
                                      30000),
                          25, 0);
                  M = M + 1;
                END
              END
            END)",
            {{"{CONSIGNERS}", consigners}});
        run("UPDATE CONSIGN_SETTLE SET SETTLE_AMT = SALE_AMT * (100 - COMMISSION_RATE) / 100");
    }

    void storeActivity() {
        run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            DECLARE SEQ SMALLINT;
            DECLARE LINES SMALLINT;
            DECLARE SALE VARCHAR(12);
            DECLARE G VARCHAR(13);
            DECLARE V VARCHAR(10);
            DECLARE ITEM_PRICE NUMERIC(12,2);
            DECLARE ITEM_QTY INTEGER;
            DECLARE TOTAL NUMERIC(12,2);
            BEGIN
              WHILE (I < {SALES}) DO
              BEGIN
                SALE = {SALE_NO};
                LINES = 1 + MOD(I * 7, 4);
                SEQ = 0;
                TOTAL = 0;
                WHILE (SEQ < LINES) DO
                BEGIN
                  SEQ = SEQ + 1;
                  SELECT GOODS_ID, PROVIDER_ID, PRICE FROM GOODS WHERE GOODS_ID = {GOODS_ID}
                  INTO :G, :V, :ITEM_PRICE;
                  ITEM_QTY = 1 + MOD(I + SEQ, 3);
                  INSERT INTO SALE_DETAIL (SALE_NO, SEQ_NO, GOODS_ID, PROVIDER_ID, QTY, PRICE, AMT)
                  VALUES (:SALE, :SEQ, :G, :V, :ITEM_QTY, :ITEM_PRICE, :ITEM_QTY * :ITEM_PRICE);
                  TOTAL = TOTAL + ITEM_QTY * ITEM_PRICE;
                END
                INSERT INTO SALE_MASTER (SALE_NO, STORE_ID, POS_NO, SALE_TIME, TOTAL_AMT)
                VALUES (:SALE, 'S00' || (MOD(:I, 3) + 1), '0' || (1 + MOD(:I / 3, 3)) || '1',
                        DATEADD(MINUTE, :I * 1451, TIMESTAMP '2024-01-01 08:00:00'), :TOTAL);
                I = I + 1;
              END
            END)",
            {{"{SALES}", std::to_string(kSales)},
             {"{SALE_NO}", docNo("SL", "I + 1")},
             {"{GOODS_ID}", goodsId("MOD(:I * 31 + :SEQ * 17, " + std::to_string(kGoods) + ")")}});

        run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            DECLARE SEQ SMALLINT;
            DECLARE TNO VARCHAR(12);
            DECLARE G VARCHAR(13);
            DECLARE V VARCHAR(10);
            BEGIN
              WHILE (I < 40) DO
              BEGIN
                TNO = {TRANSFER_NO};
                INSERT INTO TRANSFER_MASTER (TRANSFER_NO, FROM_STORE, TO_STORE, TRANSFER_DATE)
                VALUES (:TNO, 'S00' || (MOD(:I, 3) + 1), 'S00' || (MOD(:I + 1, 3) + 1),
                        DATE '2024-01-10' + :I * 9);
                SEQ = 0;
                WHILE (SEQ < 1 + MOD(I, 5)) DO
                BEGIN
                  SEQ = SEQ + 1;
                  SELECT GOODS_ID, PROVIDER_ID FROM GOODS WHERE GOODS_ID = {GOODS_ID}
                  INTO :G, :V;
                  INSERT INTO TRANSFER_SUB (TRANSFER_NO, SEQ_NO, GOODS_ID, PROVIDER_ID, QTY)
                  VALUES (:TNO, :SEQ, :G, :V, 2 * (1 + MOD(:I + :SEQ, 6)));
                END
                I = I + 1;
              END
            END)",
            {{"{TRANSFER_NO}", docNo("TR", "I + 1")},
             {"{GOODS_ID}", goodsId("MOD(:I * 53 + :SEQ * 29, " + std::to_string(kGoods) + ")")}});

        run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            DECLARE V VARCHAR(10);
            DECLARE CNO VARCHAR(12);
            BEGIN
              WHILE (I < 36) DO
              BEGIN
                V = {VENDOR};
                CNO = {CHANGE_NO};
                INSERT INTO PRICE_CHANGE (CHANGE_NO, PROVIDER_ID, CHANGE_DATE, STATUS)
                VALUES (:CNO, :V, DATE '2024-01-15' + :I * 10, IIF(:I < 33, 'Y', 'N'));
                INSERT INTO PRICE_CHANGE_SUB (CHANGE_NO, GOODS_ID, PROVIDER_ID, OLD_COST, NEW_COST,
                                              OLD_PRICE, NEW_PRICE)
                SELECT FIRST (2 + MOD(:I, 4)) SKIP (MOD(:I, 2)) :CNO, GOODS_ID, PROVIDER_ID, COST,
                       ROUND(COST * 1.04, 1), PRICE, ROUND(PRICE * 1.04, 0)
                FROM GOODS WHERE PROVIDER_ID = :V ORDER BY GOODS_ID;
                I = I + 1;
              END
            END)",
            {{"{VENDOR}", vendorFor("I * 5 + I / 4")}, {"{CHANGE_NO}", docNo("PC", "I + 1")}});

        run(R"(EXECUTE BLOCK AS
            DECLARE I INTEGER = 0;
            BEGIN
              WHILE (I < 150) DO
              BEGIN
                INSERT INTO VIEWLOG (LOG_ID, VIEW_TIME, USER_ID, PROVIDER_ID, FORM_NAME)
                VALUES (:I + 1, DATEADD(MINUTE, :I * 3307, TIMESTAMP '2024-01-02 09:00:00'),
                        {USER}, {VENDOR}, {FORM});
                I = I + 1;
              END
            END)",
            {{"{USER}", choose(":I", kUsers, quote)},
             {"{VENDOR}", vendorFor(":I * 7 + 1")},
             {"{FORM}", choose(":I / 2", kForms, quote)}});
    }
    void views() {
        for (const char* sql : kViews) run(sql);
    }

    DemoCounts counts() {
        DemoCounts c;
        auto single = [this](const std::string& sql) {
            db::Rows rows = m_db.query(sql);
            return std::stoll(rows.data.at(0).at(0).value_or("0"));
        };
        const char* user = "FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND ";
        c.tables = single(std::string("SELECT COUNT(*) ") + user + "RDB$VIEW_BLR IS NULL");
        c.views = single(std::string("SELECT COUNT(*) ") + user + "RDB$VIEW_BLR IS NOT NULL");
        c.vendors = single("SELECT COUNT(*) FROM PROVIDER");
        db::Rows tables = m_db.query(std::string("SELECT TRIM(RDB$RELATION_NAME) ") + user +
                                     "RDB$VIEW_BLR IS NULL");
        for (const auto& row : tables.data) {
            c.rows += single("SELECT COUNT(*) FROM " + row.at(0).value_or(""));
        }
        return c;
    }

private:
    // The fax line is the number after the phone's, as offices here usually have it.
    static std::string fax(std::string tel) {
        char& last = tel.back();
        last = last == '9' ? '0' : static_cast<char>(last + 1);
        return tel;
    }
    static std::string goodsId(const std::string& index) {
        return "('471' || LPAD(CAST((" + index + ") + 1 AS VARCHAR(10)), 10, '0'))";
    }
    static std::string goodsIndex(const std::string& column) {
        return "(CAST(SUBSTRING(" + column + " FROM 4) AS INTEGER) - 1)";
    }
    static std::string docNo(const std::string& prefix, const std::string& number) {
        return "('" + prefix + "' || LPAD(CAST(" + number + " AS VARCHAR(10)), 8, '0'))";
    }

    db::FbAttachment& m_db;
    const db::CodePage& m_codePage;
};

}  // namespace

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
