// The demo database's running business: what the shop owes its vendors and what its stores did.

#include <string>
#include <vector>

#include "demo_data/DemoBuilder.h"
#include "demo_data/DemoData.h"

namespace demo {

// Works in stages that build on each other: receipts less their returns become monthly payables,
// the settled payables become quarterly payments, and some of the open ones go into an unfinished
// payment run. Deductions and consignment settlements stand apart and read only PROVIDER.
// RECEIVE_MASTER, RETURN_MASTER and PROVIDER must therefore be filled before this runs.
void Builder::payables() {
    // Turns a date into a sortable number: 15 September 2024 gives 2024 * 100 + 9 = 202409. The
    // block below uses the same expression to group the receipts and to find them again, so the
    // two cannot drift apart.
    const std::string receiveMonth =
        "EXTRACT(YEAR FROM RECEIVE_DATE) * 100 + EXTRACT(MONTH FROM RECEIVE_DATE)";
    // One payable for a vendor's receipts of a month. The inner loop looks receipts up by vendor
    // and month alone, so these must agree on PROVIDER_IDAC and CENTER_PROVIDERID, or two groups
    // would list the same receipts. A return is found by its receipt's number with the first two
    // characters replaced by RT. RT is cleared before that lookup because a SELECT INTO that finds
    // no row leaves its variables as they were, and the previous return would be deducted again.
    // The header goes in last, once DUE_AMT is net of returns. A last receipt on 20 September
    // falls due 45 days later, on 4 November.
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

    // Numbers a quarter as year and digit, by integer division: 202408 gives 2024 * 10 + (8 - 1) /
    // 3 + 1 = 20243. The numbers sort in time order, and the grouping and the inner lookup below
    // share the expression.
    const std::string quarter =
        "(CAST(PAY_MONTH AS INTEGER) / 100 * 10 + "
        "(MOD(CAST(PAY_MONTH AS INTEGER), 100) - 1) / 3 + 1)";
    // Reads the payables the block above marked 'P' and makes one payment of a vendor's payables
    // in a quarter, dated at the latest due date among them. The third payment takes its own
    // number from 3 and its check number from 5003. The check number's expression writes :N with a
    // colon because it lands inside an INSERT, where a bare N would be taken for a column; in an
    // assignment the colon can be left out.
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

    // Ninety deductions, four days apart, from 5 January to 26 December 2024. The amounts run from
    // 500 to 6000 in steps of 500: I = 5 gives MOD(35, 12) = 11, so 500 * 12 = 6000. A vendor
    // without a CENTER_PROVIDERID gets its own id as PROVIDER_IDAC.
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

    // Becomes the inside of an IN list, quoted and separated by commas. At least one vendor must
    // have the consignment flag, since an empty IN () is not valid SQL.
    std::string consigners;
    for (const DemoVendor& v : kVendors) {
        if (v.consignment) consigners += (consigners.empty() ? "" : ", ") + quote(v.code);
    }
    // Twelve settlements, 202401 to 202412, for a consignment vendor. The sales figure is spread
    // over 20000 to 49999 by a remainder: month 1 of a vendor whose id reads 1 after its first
    // character gives MOD(7919 + 104729, 30000) = 22648, so 42648. The id must be a number from
    // its second character on, or the CAST fails. SETTLE_AMT is 0 only until the UPDATE that
    // follows.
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
    // Has no WHERE, so it must come after the inserts to reach them. Sales of 42648 at 25 percent
    // commission settle at 42648 * 75 / 100 = 31986. Multiplying first matters: 75 / 100 in
    // integers would be 0.
    run("UPDATE CONSIGN_SETTLE SET SETTLE_AMT = SALE_AMT * (100 - COMMISSION_RATE) / 100");
}

// Fills the sales, transfers, price changes and view log. The values are computed from a loop
// counter, not drawn at random, so a rebuild gives the same rows. GOODS must be filled first,
// because the lines copy vendors, prices and costs from it.
void Builder::storeActivity() {
    // The lines go in before their header, which needs the total they add up to. Sale I = 5 has 1
    // + MOD(35, 4) = 4 lines, belongs to store S003 and till 021, and happens 5 * 1451 minutes
    // after the start, on 6 January at 08:55. The remainder by kGoods keeps the goods index
    // between 0 and kGoods - 1.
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

    // Forty transfers, nine days apart, of one to five lines. The receiving store is the next one
    // round, so it never equals the sending store: I = 2 goes from S003 to S001. Quantities are
    // even, from 2 to 12. The header can go first here because it carries no total.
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

    // Thirty-six price changes, ten days apart; the last three, from 10 December on, have status
    // 'N'. I = 5 skips one of the vendor's goods and takes up to three, and the ORDER BY keeps
    // that choice the same on each build. A cost of 52 becomes 54.1 and a price of 99 becomes 103.
    // GOODS itself is only read, so it keeps the old figures even for changes with status 'Y'.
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

    // Log entries 1 to 150, each 2 days, 7 hours and 7 minutes after the one before, which ends
    // the log on 9 December. The form's index is halved in integers, so neighbouring entries share
    // a form: I = 4 and I = 5 both give 2.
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

}  // namespace demo
