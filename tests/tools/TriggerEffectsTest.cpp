/*
 * Builds small in-memory trigger catalogues and checks which triggers flagTriggers reports when
 * the passes update GOODS, and with what wording. Each table row pairs a catalogue with the exact
 * map of trigger names to effects it should yield; the flagged helper turns the result into that
 * map. The rows go from effects read in a trigger's own source to ones reached through routines,
 * writes to other tables, foreign keys, views and identity columns. A second test looks at what
 * the map drops: the event text, the firesAnyway mark and the order of the results. No database is
 * opened.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "programs/preview/TriggerEffects.h"

namespace {

using preview::TriggerCatalogue;
using Kind = TriggerCatalogue::RoutineKind;

// Firebird packs a table trigger's type as a number one less than its bits: in type + 1, the
// lowest bit is 0 for before and 1 for after, and each following pair of bits is an event, 1
// insert, 2 update, 3 delete. Here 1 + 1 = 2, binary 01 0: before, insert.
constexpr std::int64_t kBeforeInsert = 1;
constexpr std::int64_t kBeforeUpdate = 3;
constexpr std::int64_t kAfterUpdate = 4;
// 17 + 1 = 18, binary 10 01 0: before, then insert in the first pair and update in the second. A
// check for plain 3 or 4 would miss the update here.
constexpr std::int64_t kBeforeInsertOrUpdate = 17;
// 14 + 1 = 15, binary 01 11 1: after, with delete in the first pair and insert in the second, so
// the insert has to be found outside the first pair.
constexpr std::int64_t kAfterDeleteOrInsert = 14;  // delete first, then insert
// Database triggers belong to no table, so their rows give an empty table name, and the list of
// updated tables cannot select them.
constexpr std::int64_t kOnConnect = 8192;
// The one database event below whose trigger is expected to go unreported, even with EXECUTE
// STATEMENT in its body.
constexpr std::int64_t kOnCommit = 8195;
constexpr std::int64_t kOnRollback = 8196;

// The default type makes a row's trigger one that an update of GOODS fires; rows that need another
// event pass it last. An empty source is a marker that the test loop turns into no source at all.
TriggerCatalogue::Trigger onGoods(std::string name, std::string source,
                                  std::int64_t type = kAfterUpdate) {
    // The fields are filled by position, and the true marks the trigger active. The inactive row
    // spells out its trigger in full because this helper cannot make one.
    return {std::move(name), "GOODS", type, true, std::move(source)};
}

// Trigger name -> its effects, as flagged.
std::map<std::string, std::vector<std::string>> flagged(const TriggerCatalogue& catalogue) {
    std::map<std::string, std::vector<std::string>> out;
    // Keyed by name, so two triggers of one name in a row would overwrite each other. A trigger
    // reported with an empty effect list would still get an entry and fail a row that expects {}.
    for (const preview::FlaggedTrigger& t : preview::flagTriggers(catalogue, {"GOODS"}))
        out[t.name] = t.effects;
    return out;
}

// The passes update GOODS; each row's catalogue around it says what the
// triggers that UPDATE fires may leave behind.
TEST(TriggerEffects, FlagsWhatTheTriggersReachAndNothingElse) {
    using Flagged = std::map<std::string, std::vector<std::string>>;
    // The catalogue's lists are filled by position: triggers, routines, dependencies, foreign
    // keys, views, identity columns. A row writes {} for a list it skips, so reordering them would
    // shift the rows' data. A foreign key reads referenced table, referencing table, update rule,
    // delete rule.
    struct Case {
        const char* name;
        TriggerCatalogue catalogue;
        Flagged expected;
    };
    // Expected effects are ordered and carry the path that led to them. In the "log x" row, T
    // inserts, so L (type 14, which includes insert) is reported under T, while U (update only) is
    // not. Unquoted names come out in upper case, gen_audit as GEN_AUDIT, and quoted ones keep
    // their spelling. The row where T updates GOODS itself also checks that the walk ends when a
    // trigger leads back to itself.
    const Case cases[] = {
        {"a sequence by NEXT VALUE FOR",
         {{onGoods("T", "AS DECLARE X BIGINT; BEGIN X = NEXT VALUE FOR gen_audit; END")}},
         {{"T", {"uses sequence GEN_AUDIT"}}}},
        {"a sequence by GEN_ID, a delimited name kept as it is",
         {{onGoods("T", "AS BEGIN NEW.K = gen_id ( \"Gen x\", 1); END", kBeforeUpdate)}},
         {{"T", {"uses sequence Gen x"}}}},
        {"an autonomous block",
         {{onGoods("T", "AS BEGIN IN\n AUTONOMOUS  TRANSACTION DO INSERT INTO L VALUES (1); END")}},
         {{"T", {"IN AUTONOMOUS TRANSACTION"}}}},
        {"dynamic SQL",
         {{onGoods("T", "AS BEGIN execute statement 'x'; END")}},
         {{"T", {"EXECUTE STATEMENT"}}}},
        {"session context set",
         {{onGoods("T", "AS BEGIN RDB$SET_CONTEXT('USER_SESSION', 'A', 1); END")}},
         {{"T", {"sets session context (RDB$SET_CONTEXT)"}}}},
        {"session context only read",
         {{onGoods("T", "AS BEGIN IF (RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') = '') THEN EXIT; END")}},
         {}},
        {"every effect only in comments and literals",
         {{onGoods("T",
                   "AS -- NEXT VALUE FOR G\n/* IN AUTONOMOUS TRANSACTION */ DECLARE S VARCHAR(60) "
                   "= 'EXECUTE STATEMENT it''s GEN_ID(G, 1)'; DECLARE Q VARCHAR(20) = "
                   "q'{RDB$SET_CONTEXT(}'; BEGIN END")}},
         {}},
        {"harmless", {{onGoods("T", "AS BEGIN NEW.K = UPPER(NEW.K); END", kBeforeUpdate)}}, {}},
        {"inactive",
         {{{"T", "GOODS", kAfterUpdate, false, "AS BEGIN EXECUTE STATEMENT 'x'; END"}}},
         {}},
        {"not an update trigger",
         {{onGoods("T", "AS BEGIN EXECUTE STATEMENT 'x'; END", kBeforeInsert)}},
         {}},
        {"on a table the passes leave alone",
         {{{"T", "OTHER", kAfterUpdate, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"}}},
         {}},
        {"insert or update",
         {{onGoods("T", "AS BEGIN EXECUTE STATEMENT 'x'; END", kBeforeInsertOrUpdate)}},
         {{"T", {"EXECUTE STATEMENT"}}}},
        {"no stored source, but a sequence in the dependencies",
         {{onGoods("T", "")}, {}, {{"T", 2, "G", 14, ""}}},
         {{"T", {"cannot tell: trigger T has no stored source", "uses sequence G"}}}},
        {"a sequence named twice is named once",
         {{onGoods("T", "AS BEGIN NEW.A = GEN_ID(G, 1) + NEXT VALUE FOR G; END")},
          {},
          {{"T", 2, "G", 14, ""}}},
         {{"T", {"uses sequence G"}}}},
        {"through a procedure",
         {{onGoods("T", "AS BEGIN EXECUTE PROCEDURE LOG_IT; END")},
          {{Kind::Procedure, "", "LOG_IT", "AS BEGIN IN AUTONOMOUS TRANSACTION DO EXIT; END"}},
          {{"T", 2, "LOG_IT", 5, ""}}},
         {{"T", {"through procedure LOG_IT: IN AUTONOMOUS TRANSACTION"}}}},
        {"through a procedure without its source",
         {{onGoods("T", "AS BEGIN EXECUTE PROCEDURE HIDDEN; END")},
          {{Kind::Procedure, "", "HIDDEN", std::nullopt}},
          {{"T", 2, "HIDDEN", 5, ""}}},
         {{"T", {"through procedure HIDDEN: cannot tell: procedure HIDDEN has no stored source"}}}},
        {"through a harmless procedure",
         {{onGoods("T", "AS BEGIN EXECUTE PROCEDURE P; END")},
          {{Kind::Procedure, "", "P", "AS BEGIN SUSPEND; END"}},
          {{"T", 2, "P", 5, ""}}},
         {}},
        {"through a function to a sequence",
         {{onGoods("T", "AS BEGIN NEW.N = NEXT_NO(); END", kBeforeUpdate)},
          {{Kind::Function, "", "NEXT_NO", "AS BEGIN RETURN 1; END"}},
          {{"T", 2, "NEXT_NO", 15, ""}, {"NEXT_NO", 15, "G", 14, ""}}},
         {{"T", {"through function NEXT_NO: uses sequence G"}}}},
        {"an external function",
         {{onGoods("T", "AS BEGIN NEW.N = UDF_X(1); END", kBeforeUpdate)},
          {{Kind::Function, "", "UDF_X", std::nullopt, true}},
          {{"T", 2, "UDF_X", 15, ""}}},
         {{"T", {"calls external function UDF_X"}}}},
        {"a packaged procedure, read as its package body",
         {{onGoods("T", "AS BEGIN EXECUTE PROCEDURE PK.PP; END")},
          {{Kind::Procedure, "PK", "PP", "AS BEGIN PROCEDURE PP AS BEGIN END END"}},
          {{"T", 2, "PP", 5, "PK"}, {"PK", 19, "G", 14, ""}}},
         {{"T", {"through procedure PK.PP: uses sequence G"}}}},
        {"a routine the catalogue does not hold",
         {{onGoods("T", "AS BEGIN EXECUTE PROCEDURE GONE; END")}, {}, {{"T", 2, "GONE", 5, ""}}},
         {{"T", {"cannot tell: procedure GONE is not in the catalogue"}}}},
        {"writing a table whose insert trigger takes a sequence",
         {{onGoods("T", "AS BEGIN INSERT INTO \"log x\" (A) VALUES (1); END"),
           {"L", "log x", kAfterDeleteOrInsert, true, "AS BEGIN NEW.A = GEN_ID(G, 1); END"},
           {"U", "log x", kAfterUpdate, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"}}},
         {{"T", {"through trigger L on log x: uses sequence G"}}}},
        {"an update that sets, not one that locks",
         {{onGoods("T",
                   "AS BEGIN FOR SELECT A FROM M FOR UPDATE OF A INTO :X DO EXIT; "
                   "update stock s set s.n = 1; END"),
           {"M1", "M", kAfterUpdate, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"},
           {"S1", "STOCK", kAfterUpdate, true, "AS BEGIN EXECUTE STATEMENT 'y'; END"}}},
         {{"T", {"through trigger S1 on STOCK: EXECUTE STATEMENT"}}}},
        {"a trigger that updates its own table ends",
         {{onGoods("T", "AS BEGIN UPDATE GOODS SET N = 1 WHERE 1 = 0; END")}},
         {}},
        {"a cascading foreign key to another table's trigger",
         {{{"C", "NOTE", kAfterUpdate, true, "AS BEGIN NEW.A = GEN_ID(G, 1); END"}},
          {},
          {},
          {{"GOODS", "NOTE", "CASCADE", "NO ACTION"}}},
         {{"C", {"uses sequence G"}}}},
        {"a delete cascading from what a trigger writes",
         {{onGoods("T", "AS BEGIN DELETE FROM LOGT WHERE 1 = 0; END"),
           {"C", "NOTE", kAfterUpdate, true, "AS BEGIN NEW.A = GEN_ID(G, 1); END"}},
          {},
          {},
          {{"LOGT", "NOTE", "NO ACTION", "SET NULL"}}},
         {{"T", {"through trigger C on NOTE: uses sequence G"}}}},
        {"a foreign key that does not write",
         {{{"C", "NOTE", kAfterUpdate, true, "AS BEGIN NEW.A = GEN_ID(G, 1); END"}},
          {},
          {},
          {{"GOODS", "NOTE", "RESTRICT", "CASCADE"}}},
         {}},
        {"through a view to the table it is drawn from",
         {{{"B", "BASE", kAfterUpdate, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"},
           {"V", "GOODS", kAfterUpdate, true, "AS BEGIN UPDATE BASE_VIEW SET A = 1; END"}},
          {},
          {},
          {},
          {{"BASE_VIEW", "BASE"}}},
         {{"V", {"through trigger B on BASE: EXECUTE STATEMENT"}}}},
        {"an updated view's own table",
         {{{"B", "BASE", kAfterUpdate, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"}},
          {},
          {},
          {},
          {{"GOODS", "BASE"}}},
         {{"B", {"EXECUTE STATEMENT"}}}},
        {"an insert into a table with an identity column",
         {{onGoods("T", "AS BEGIN INSERT INTO LOGT (A) VALUES (1); UPDATE NOTE SET A = 1; END")},
          {},
          {},
          {},
          {},
          {{"LOGT", "N", "RDB$7"}, {"NOTE", "N", "RDB$8"}}},
         {{"T", {"through identity column N of LOGT: uses sequence RDB$7"}}}},
        {"database triggers but the commit's",
         {{{"CONNECTED", "", kOnConnect, true,
            "AS BEGIN RDB$SET_CONTEXT('USER_SESSION','A',1); END"},
           {"COMMITTED", "", kOnCommit, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"},
           {"ROLLED", "", kOnRollback, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"}}},
         {{"CONNECTED", {"sets session context (RDB$SET_CONTEXT)"}},
          {"ROLLED", {"EXECUTE STATEMENT"}}}},
    };
    for (const Case& c : cases) {
        // A copy, because the rows are const and the marker for a missing source has to be
        // replaced before the call.
        TriggerCatalogue catalogue = c.catalogue;
        // An empty source in a row stands for a trigger without one.
        for (auto& t : catalogue.triggers) {
            // The optional is tested first, since a row may already hold no source. Without the
            // reset, the row with no stored source would be read as an empty body and lose its
            // "cannot tell" effect.
            if (t.source && t.source->empty()) t.source.reset();
        }
        // Whole maps are compared, so an extra trigger, an extra effect or a different order of
        // effects fails the row as much as a missing one.
        EXPECT_EQ(flagged(catalogue), c.expected) << c.name;
    }
}

TEST(TriggerEffects, SaysWhenEachTriggerRunsAndWhichRunWithoutStatements) {
    // T fires on a statement against GOODS, D on connecting, which needs no statement. The checks
    // below index the result in this order.
    const TriggerCatalogue catalogue{
        {onGoods("T", "AS BEGIN EXECUTE STATEMENT 'x'; END", kBeforeInsertOrUpdate),
         {"D", "", kOnConnect, true, "AS BEGIN EXECUTE STATEMENT 'x'; END"}}};
    const auto found = preview::flagTriggers(catalogue, {"GOODS"});
    // ASSERT rather than EXPECT, as the indexing below would run past the end of a shorter result.
    ASSERT_EQ(found.size(), 2u);
    // The text names both events of type 17, though it is the update that brings T into the
    // result.
    EXPECT_EQ(found[0].event, "before insert or update on GOODS");
    EXPECT_FALSE(found[0].firesAnyway);
    EXPECT_EQ(found[1].event, "on connect");
    EXPECT_TRUE(found[1].firesAnyway);
    // With no table updated, T drops out and the connect trigger stays: the count goes from 2 to
    // 1.
    EXPECT_EQ(preview::flagTriggers(catalogue, {}).size(), 1u);
}

}  // namespace
