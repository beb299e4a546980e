/*
 * Feeds small INI texts to the parser and looks up one key in each, with the rules laid out as a
 * table of cases run by a single parameterized test. Two plain tests cover what the table can't:
 * input with no sensible result to compare, and a file that isn't there.
 */
#include <gtest/gtest.h>

#include "db/IniFile.h"

using db::IniFile;

namespace {

struct ValueCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;  // nullptr: no such value
};

// GoogleTest finds this overload by the argument's type and uses it to print a case by name
// instead of dumping its bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class IniFileValue : public testing::TestWithParam<ValueCase> {};

TEST_P(IniFileValue, ReadsLikeAProfileReader) {
    const ValueCase& c = GetParam();
    // The optional holds its own string, so the value stays valid after the temporary parsed file
    // is gone.
    std::optional<std::string> value = IniFile::parse(c.text).value(c.section, c.key);
    if (c.expected == nullptr) {
        // The value is dereferenced only when the check fails, which is exactly when there is one.
        EXPECT_FALSE(value.has_value()) << *value;
    } else {
        // ASSERT leaves the test here, so the next line never dereferences an empty optional.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(*value, c.expected);
    }
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters and digits. A null expected value means the lookup must find nothing, while
// "" means the key is there with an empty value.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileValue,
    testing::Values(
        ValueCase{"PlainEntry", "[Marvosa]\nDatabase=x.gdb\n", "Marvosa", "Database", "x.gdb"},
        ValueCase{"KeyAndSectionIgnoreCase", "[marvosa]\nDATABASE=x\n", "MARVOSA", "database", "x"},
        ValueCase{"BackslashesKeptByteForByte", "[M]\nDatabase=c:\\Marvosa\\Data\\KELMORE.GDB\n",
                  "M", "Database", "c:\\Marvosa\\Data\\KELMORE.GDB"},
        ValueCase{"BlanksAroundEqualsDropped", "[M]\n  Key   =   some value  \n", "M", "Key",
                  "some value"},
        ValueCase{"InnerBlanksKept", "[M]\nInterbase TransIsolation=Read Commited\n", "M",
                  "interbase transisolation", "Read Commited"},
        ValueCase{"FirstOccurrenceWins", "[M]\nKey=first\nkey=second\n", "M", "Key", "first"},
        ValueCase{"SectionRepeatedMerges", "[M]\nA=1\n[N]\nA=2\n[m]\nB=3\n", "M", "B", "3"},
        ValueCase{"EmptyValue", "[M]\nServerCharSet=\n", "M", "ServerCharSet", ""},
        ValueCase{"EqualsInsideValue", "[M]\nPassword=a=b\n", "M", "Password", "a=b"},
        ValueCase{"CrLfLineEnds", "[M]\r\nKey=v\r\nOther=w\r\n", "M", "Key", "v"},
        ValueCase{"ByteOrderMarkIgnored", "\xEF\xBB\xBF[M]\nKey=v\n", "M", "Key", "v"},
        ValueCase{"CommentLineIgnored", "[M]\n;Key=v\n", "M", "Key", nullptr},
        ValueCase{"EntryBeforeAnySectionBelongsNowhere", "Key=v\n[M]\n", "M", "Key", nullptr},
        ValueCase{"EmptyKeyIgnored", "[M]\n=v\n", "M", "", nullptr},
        ValueCase{"LineWithoutEqualsIgnored", "[M]\nnonsense\nKey=v\n", "M", "Key", "v"},
        ValueCase{"MissingSection", "[Other]\nKey=v\n", "M", "Key", nullptr},
        ValueCase{"Big5ValueUntouched", "[M]\nName=\xA5\x78\xC6\x57\n", "M", "Name",
                  "\xA5\x78\xC6\x57"},
        ValueCase{"UnclosedSectionHeader", "[M\nKey=v\n", "M", "Key", "v"}),
    [](const testing::TestParamInfo<ValueCase>& p) { return std::string(p.param.name); });

TEST(IniFile, GarbageAndHugeLinesNeitherCrashNorHang) {
    std::string garbage;
    // Since 7919 is odd, the remainders run through all 256 byte values, starting 0, 239, 222, and
    // repeat; the largest product, about 792 million, still fits an int.
    for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919) % 256);
    // There is no result to check: returning at all is the pass.
    IniFile::parse(garbage);
    std::string huge = "[M]\nKey=" + std::string(1 << 20, 'x') + "\n";
    // The value is 1,048,576 characters long and must come back whole, not cut at some buffer
    // size.
    EXPECT_EQ(IniFile::parse(huge).value("M", "Key")->size(), std::size_t{1} << 20);
}

TEST(IniFile, MissingFileReadsEmpty) {
    // Loading a path that doesn't exist must not throw; it gives an object without sections.
    EXPECT_FALSE(IniFile::load("/nonexistent/folder/x.ini").hasSection("Marvosa"));
}

}  // namespace
