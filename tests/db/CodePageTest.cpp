// Codes and names on their way into and out of the database: ASCII goes as
// it is only where the code page writes ASCII so.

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
