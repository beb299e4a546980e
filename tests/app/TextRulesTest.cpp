/*
 * Checks three pure text rules against tables of input and expected output: the title taken from a
 * program's path, the full stop an error box adds, and the wording of a fatal error. No window or
 * database is involved. The two full stop rules differ on purpose, so a message ending in "!" must
 * stay in both tables with its two different results.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/ApplicationTitle.h"
#include "app/ErrorDisplay.h"
#include "tests/app/QtPrinters.h"
#include "vendor_code/ErrorBoxText.h"

namespace {

// The first character keeps its case and the rest is lowered, beyond ASCII too: "ÉDITEUR" gives
// "Éditeur". A name that starts with a dot is cut to nothing.
TEST(TextRulesApplicationTitle, FileNameCutAtFirstDotAndLowerCasedAfterTheFirst) {
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/opt/pos/Quorlan.exe", "Quorlan"},
        {"/opt/pos/QUORLAN.EXE", "Quorlan"},
        {"/usr/bin/quorlan", "quorlan"},
        {"/opt/pos/Vendor.Code.Tool.exe", "Vendor"},
        {"/opt/pos.d/Tool", "Tool"},  // a dot in the folder does not count
        {"MaintTool", "Mainttool"},
        {"/opt/pos/.hidden", ""},
        {"/opt/pos/廠商TOOL.exe", "廠商tool"},
        {"/opt/pos/ÉDITEUR", "Éditeur"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::applicationTitle(QString::fromUtf8(c.path)), QString::fromUtf8(c.title))
            << c.path;
    }
}

// The last byte alone decides. A blank, "!", ")", "," and "-" sort before "." and add nothing,
// while letters, digits, ":" and "?" sort after it. The last byte of a Chinese character must
// count as high, not as a negative char.
TEST(TextRulesErrorBoxText, FullStopOnlyAfterCharactersThatSortAfterIt) {
    const struct {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Table PROVIDER is locked", "Table PROVIDER is locked."},
        {"Error code 335544345", "Error code 335544345."},
        {"Lost connection?", "Lost connection?."},
        {"Database: ", "Database: "},
        {"Database:", "Database:."},
        {"連線失敗", "連線失敗."},
        {"path /srv/pos/", "path /srv/pos/."},  // "/" is the byte just after "."
        {"range 1-", "range 1-"},               // "-" is the byte just before it
        {"Done.", "Done."},
        {"新代號不可為空白..!", "新代號不可為空白..!"},
        {"(see log)", "(see log)"},
        {"a, b,", "a, b,"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vendor_code::errorBoxText(c.message), c.shown) << c.message;
}

// The address is padded to 16 upper-case hex digits. An empty message leaves the first line and
// its line break, with no full stop.
TEST(TextRulesFatalErrorText, KindModuleAddressThenMessageWithFullStop) {
    const struct {
        const char* message;
        const char* text;
    } cases[] = {
        {"Code page XYZ is not supported",
         "Exception db::DbError in module quorlan at 00000000004A1F30.\n"
         "Code page XYZ is not supported."},
        {"Already ends.",
         "Exception db::DbError in module quorlan at 00000000004A1F30.\nAlready ends."},
        // Only a missing "." is added here, unlike the error box's rule.
        {"Ends with !",
         "Exception db::DbError in module quorlan at 00000000004A1F30.\nEnds with !."},
        {"", "Exception db::DbError in module quorlan at 00000000004A1F30.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::fatalErrorText("db::DbError", "quorlan", 0x4A1F30, c.message), c.text)
            << c.message;
    }
}

}  // namespace
