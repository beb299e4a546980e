#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace db {

// The database stores text as bytes of the shop's code page (Big5, code
// page 950) and the connection converts nothing; the tool works in UTF-8.
// This is the one place where text crosses between the two.
class CodePage {
public:
    explicit CodePage(std::string name = "CP950");

    const std::string& name() const { return m_name; }

    // Text typed by the operator, on its way into a statement parameter.
    // A character the code page cannot hold is refused, never replaced by a
    // stand-in: a code with "?" in place of a character could match another
    // vendor's code.
    std::string encode(std::string_view utf8) const;
    // Bytes from the database, on their way to the screen. Bytes that are
    // not valid in the code page show as U+FFFD; display must not fail.
    std::string decode(std::string_view bytes) const;
    // decode(), where encode() of the text gives these very bytes back;
    // nothing where it does not: bytes the code page does not hold, or a
    // character it holds in two places (十 at A451 and A2CC) read from the
    // place that encode() does not write. No typed text binds as such bytes.
    std::optional<std::string> decodeExactly(std::string_view bytes) const;

private:
    std::string m_name;
    bool m_asciiAsIs = false;
};

// The text as it is where it is well-formed UTF-8, each byte that is not
// part of a well-formed sequence as U+FFFD: whatever it is given, the
// result can go into a JSON document or onto the screen.
std::string wellFormedUtf8(std::string_view bytes);

// A name from the catalogue (a table, column, index or constraint), on its
// way to the operator. The catalogue keeps names in UTF-8 whatever code page
// the data is in, so a name is never decoded with the data's code page.
inline std::string catalogueName(std::string_view bytes) { return wellFormedUtf8(bytes); }

}  // namespace db
