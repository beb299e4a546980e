// Codes and names on their way into and out of the database: ASCII goes as
// it is only where the code page writes ASCII so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "db/CodePage.h"
#include "db/DbError.h"

namespace {

TEST(CodePage, ConvertsBothWaysAndRefusesWhatItCannotHold) {
    const db::CodePage cp950("CP950");
    struct Case {
        const char* name;
        std::string utf8;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"ASCII", "A001 ~x", "A001 ~x"},
          Case{"control characters", std::string("A\t\x1f\0", 4), std::string("A\t\x1f\0", 4)},
          Case{"Chinese", "台灣", "\xA5\x78\xC6\x57"},
          Case{"mixed", "V台1",
               "V\xA5\x78"
               "1"}}) {
        EXPECT_EQ(cp950.encode(c.utf8), c.bytes) << c.name;
        EXPECT_EQ(cp950.decode(c.bytes), c.utf8) << c.name;
    }
    EXPECT_THROW(cp950.encode("A\xF0\x9F\x98\x80"), db::DbError);  // an emoji
    EXPECT_EQ(cp950.decode("A\xFF"), "A\xEF\xBF\xBD");
}

// The converter passes over a character it cannot write without a word
// where Unicode calls the character one to ignore (the tag characters,
// U+E0000 to U+E007F): a code typed with an invisible one would still reach
// the database and find another vendor's rows. It is refused as any other
// character the code page cannot hold.
TEST(CodePage, RefusesACharacterTheConverterWouldLeaveOutUnseen) {
    const db::CodePage cp950("CP950");
    struct Case {
        const char* name;
        std::string utf8;
        const char* character;  // as the refusal names it
    };
    for (const Case& c : {Case{"tag letter after a code", "A001\xF3\xA0\x81\x81", "U+E0041"},
                          Case{"language tag before Chinese", "\xF3\xA0\x80\x81台", "U+E0001"},
                          Case{"cancel tag inside a code",
                               "A0\xF3\xA0\x81\xBF"
                               "01",
                               "U+E007F"}}) {
        try {
            const std::string bytes = cp950.encode(c.utf8);
            ADD_FAILURE() << c.name << ": encoded as " << bytes.size() << " bytes";
        } catch (const db::DbError& e) {
            EXPECT_THAT(e.what(), testing::HasSubstr(c.character)) << c.name;
        }
    }
}

// A code page that does not write ASCII as ASCII converts it all the same.
TEST(CodePage, ConvertsAsciiWhereTheCodePageWritesItOtherwise) {
    const db::CodePage utf16("UTF-16LE");
    EXPECT_EQ(utf16.encode("A1"), std::string("A\0"
                                              "1\0",
                                              4));
    EXPECT_EQ(utf16.decode(std::string("A\0"
                                       "1\0",
                                       4)),
              "A1");
}

}  // namespace
