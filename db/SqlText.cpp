/*
 * Turns raw text into pieces of SQL that can be spliced into a statement: quoted literals, quoted
 * names and bare names. The two quoting functions share one routine that wraps the text and
 * doubles the quote character inside it; they differ in the quote used and in whether padding is
 * dropped first. The bare form does no checking, so a caller asks for the objection first and
 * writes the name bare only when that comes back empty. The check works by folding a copy of the
 * name to upper case, as the server does with unquoted names, and comparing it with the original
 * and with the reserved word list. Nothing is kept between calls, and no connection is consulted.
 */
#include "db/SqlText.h"

#include <algorithm>
#include <iterator>

#include "db/AsciiText.h"

namespace db {

namespace {

// Builds the quoted form for literals and identifiers alike: with a single quote, it's becomes
// 'it''s', and empty text becomes just the two enclosing quotes. No other character is escaped or
// refused, so a backslash or a line break goes through as it is.
std::string enclosed(std::string_view text, char quote) {
    std::string out(1, quote);
    // Walking byte by byte does not split two-byte characters in a Big5 code page such as CP950:
    // second bytes there start at 0x40, above both the double quote (0x22) and the single quote
    // (0x27). A byte equal to the quote is therefore a real quote.
    for (char c : text) {
        out += c;
        // The second copy keeps the server from reading a quote inside the text as its end.
        // Without it, whatever follows that quote would be parsed as SQL.
        if (c == quote) out += quote;
    }
    return out + quote;
}

// Firebird 3's reserved words (each one refused as a bare table name by a
// Firebird 3.0 server): written bare, each is a syntax error where a table
// name should be.
constexpr std::string_view kReservedWords[] = {"ADD",
                                               "ADMIN",
                                               "ALL",
                                               "ALTER",
                                               "AND",
                                               "ANY",
                                               "AS",
                                               "AT",
                                               "AVG",
                                               "BEGIN",
                                               "BETWEEN",
                                               "BIGINT",
                                               "BIT_LENGTH",
                                               "BLOB",
                                               "BOOLEAN",
                                               "BOTH",
                                               "BY",
                                               "CASE",
                                               "CAST",
                                               "CHAR",
                                               "CHAR_LENGTH",
                                               "CHARACTER",
                                               "CHARACTER_LENGTH",
                                               "CHECK",
                                               "CLOSE",
                                               "COLLATE",
                                               "COLUMN",
                                               "COMMIT",
                                               "CONNECT",
                                               "CONSTRAINT",
                                               "CORR",
                                               "COUNT",
                                               "COVAR_POP",
                                               "COVAR_SAMP",
                                               "CREATE",
                                               "CROSS",
                                               "CURRENT",
                                               "CURRENT_CONNECTION",
                                               "CURRENT_DATE",
                                               "CURRENT_ROLE",
                                               "CURRENT_TIME",
                                               "CURRENT_TIMESTAMP",
                                               "CURRENT_TRANSACTION",
                                               "CURRENT_USER",
                                               "CURSOR",
                                               "DATE",
                                               "DAY",
                                               "DEC",
                                               "DECIMAL",
                                               "DECLARE",
                                               "DEFAULT",
                                               "DELETE",
                                               "DELETING",
                                               "DETERMINISTIC",
                                               "DISCONNECT",
                                               "DISTINCT",
                                               "DOUBLE",
                                               "DROP",
                                               "ELSE",
                                               "END",
                                               "ESCAPE",
                                               "EXECUTE",
                                               "EXISTS",
                                               "EXTERNAL",
                                               "EXTRACT",
                                               "FALSE",
                                               "FETCH",
                                               "FILTER",
                                               "FLOAT",
                                               "FOR",
                                               "FOREIGN",
                                               "FROM",
                                               "FULL",
                                               "FUNCTION",
                                               "GDSCODE",
                                               "GLOBAL",
                                               "GRANT",
                                               "GROUP",
                                               "HAVING",
                                               "HOUR",
                                               "IN",
                                               "INDEX",
                                               "INNER",
                                               "INSENSITIVE",
                                               "INSERT",
                                               "INSERTING",
                                               "INT",
                                               "INTEGER",
                                               "INTO",
                                               "IS",
                                               "JOIN",
                                               "LEADING",
                                               "LEFT",
                                               "LIKE",
                                               "LONG",
                                               "LOWER",
                                               "MAX",
                                               "MERGE",
                                               "MIN",
                                               "MINUTE",
                                               "MONTH",
                                               "NATIONAL",
                                               "NATURAL",
                                               "NCHAR",
                                               "NO",
                                               "NOT",
                                               "NULL",
                                               "NUMERIC",
                                               "OCTET_LENGTH",
                                               "OF",
                                               "OFFSET",
                                               "ON",
                                               "ONLY",
                                               "OPEN",
                                               "OR",
                                               "ORDER",
                                               "OUTER",
                                               "OVER",
                                               "PARAMETER",
                                               "PLAN",
                                               "POSITION",
                                               "POST_EVENT",
                                               "PRECISION",
                                               "PRIMARY",
                                               "PROCEDURE",
                                               "RDB$DB_KEY",
                                               "RDB$RECORD_VERSION",
                                               "REAL",
                                               "RECORD_VERSION",
                                               "RECREATE",
                                               "RECURSIVE",
                                               "REFERENCES",
                                               "REGR_AVGX",
                                               "REGR_AVGY",
                                               "REGR_COUNT",
                                               "REGR_INTERCEPT",
                                               "REGR_R2",
                                               "REGR_SLOPE",
                                               "REGR_SXX",
                                               "REGR_SXY",
                                               "REGR_SYY",
                                               "RELEASE",
                                               "RETURN",
                                               "RETURNING_VALUES",
                                               "RETURNS",
                                               "REVOKE",
                                               "RIGHT",
                                               "ROLLBACK",
                                               "ROW",
                                               "ROW_COUNT",
                                               "ROWS",
                                               "SAVEPOINT",
                                               "SCROLL",
                                               "SECOND",
                                               "SELECT",
                                               "SENSITIVE",
                                               "SET",
                                               "SIMILAR",
                                               "SMALLINT",
                                               "SOME",
                                               "SQLCODE",
                                               "SQLSTATE",
                                               "START",
                                               "STDDEV_POP",
                                               "STDDEV_SAMP",
                                               "SUM",
                                               "TABLE",
                                               "THEN",
                                               "TIME",
                                               "TIMESTAMP",
                                               "TO",
                                               "TRAILING",
                                               "TRIGGER",
                                               "TRIM",
                                               "TRUE",
                                               "UNION",
                                               "UNIQUE",
                                               "UNKNOWN",
                                               "UPDATE",
                                               "UPDATING",
                                               "UPPER",
                                               "USER",
                                               "USING",
                                               "VALUE",
                                               "VALUES",
                                               "VAR_POP",
                                               "VAR_SAMP",
                                               "VARCHAR",
                                               "VARIABLE",
                                               "VARYING",
                                               "VIEW",
                                               "WHEN",
                                               "WHERE",
                                               "WHILE",
                                               "WITH",
                                               "YEAR"};

// Plain ASCII ranges rather than the isalpha family: the answer does not change with the locale,
// and a byte of 0x80 or above, negative where char is signed, is simply outside the ranges instead
// of being an invalid argument.
bool upperLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool lowerLetter(char c) { return c >= 'a' && c <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The bytes are taken as they come, with no trimming and no change of character set, so they must
// already be in the encoding the statement is sent in.
std::string stringLiteral(std::string_view bytes) { return enclosed(bytes, '\''); }

// Letter case is kept, which is the point of quoting: lower stays "lower" and is not folded to
// LOWER. A name holding a double quote, such as a"b, comes out as "a""b". An empty name is not
// refused here and gives a pair of quotes with nothing between them.
std::string delimitedIdentifier(std::string_view name) {
    // Padding has to go before the quotes are put on; afterwards the blanks would sit inside them
    // as part of the name's text.
    return enclosed(withoutPadding(name), '"');
}

// Makes no check of its own: a name with a blank or a reserved word is returned as readily as a
// good one, and lower-case letters are left for the server to fold. Call whyNotBare first and use
// this result only if it returned an empty string.
std::string bareIdentifier(std::string_view name) { return std::string(withoutPadding(name)); }

// The tests run from the coarsest to the finest and the first that fails supplies the text, so a
// name with several faults reports one: "order item" is turned down for its blank, not for its
// lower case. The order also matters to the code, since later steps rely on what earlier ones
// ruled out.
std::string whyNotBare(std::string_view padded) {
    const std::string_view name = withoutPadding(padded);
    // Must come before the first-letter test below, because front() on an empty view is undefined.
    // A name that is nothing but padding ends here too.
    if (name.empty()) return "an empty name needs double quotes";
    for (char c : name) {
        // Lower-case letters pass at this point although they cannot stay bare; they are dealt
        // with after folding, where the message can show the name the server would look for.
        if (upperLetter(c) || lowerLetter(c) || digit(c) || c == '_' || c == '$') continue;
        if (c == ' ') return "a name with a blank needs double quotes";
        // Such a byte is not quoted in the message: it may be half of a multi-byte character, or a
        // control code that would garble the line. The casts read the byte as 0 to 255 whether or
        // not plain char is signed.
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20)
            return "a name with characters other than A-Z, 0-9, _ and $ needs double quotes";
        return std::string("a name with the character ") + c + " needs double quotes";
    }
    // Digits, _ and $ got through the loop but may not come first, so 2024 and _T are refused here
    // while T_2024 goes on.
    if (!upperLetter(name.front()) && !lowerLetter(name.front()))
        return "a name that does not begin with a letter needs double quotes";
    // A copy, since the name as given is still needed for the comparison after folding.
    std::string upper(name);
    // Folding ASCII letters is enough, because the loop above has already returned for anything
    // else: q (113) becomes 113 - 97 + 65 = 81, which is Q.
    for (char& c : upper)
        if (lowerLetter(c)) c = static_cast<char>(c - 'a' + 'A');
    // The search compares the folded name exactly, so every entry in the list has to be in upper
    // case; their order does not matter. It is worked out ahead of both returns below because each
    // of them uses it.
    const bool reserved = std::find(std::begin(kReservedWords), std::end(kReservedWords), upper) !=
                          std::end(kReservedWords);
    // A difference means the name has at least one lower-case letter. For example, lower_t gives
    // "without double quotes it would be LOWER_T", and order gives "without double quotes it would
    // be ORDER, a reserved word".
    if (upper != name) {
        // The trap: bare, the name is folded to upper case and may be another table.
        return "without double quotes it would be " + upper +
               (reserved ? ", a reserved word" : std::string());
    }
    // Reached only by names already in upper case: ORDER and RDB$DB_KEY stop here.
    if (reserved) return upper + " is a reserved word and needs double quotes";
    // The empty string is the go-ahead: T_1, for one, passes every test and means the same table
    // bare or quoted.
    return {};
}

}  // namespace db
