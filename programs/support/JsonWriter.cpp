/*
 * Appends JSON to one string and places the commas with two flags instead of a stack of open
 * containers. Names, values and opening brackets go through separate() first; the caller keeps the
 * brackets balanced and gives a key before each value in an object.
 */
#include "programs/support/JsonWriter.h"

#include <cstdio>

#include "db/CodePage.h"

namespace tool_support {

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // A document with one ill-formed byte is refused whole by a strict reader.
    for (const char c : db::wellFormedUtf8(text)) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // Without the cast, bytes of multi-byte characters would be negative where char is
                // signed and would be escaped too.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[7];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

void JsonWriter::separate() {
    // The key has already placed the comma, so its value takes none: key a, value 1, key b gives
    // "a":1,"b":
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first) m_text += ',';
    m_first = false;
}

void JsonWriter::open(char bracket) {
    separate();
    m_text += bracket;
    m_first = true;
}

void JsonWriter::close(char bracket) {
    m_text += bracket;
    // The container just closed is an entry of the one around it, so the next entry there needs a
    // comma.
    m_first = false;
}

void JsonWriter::key(std::string_view name) {
    separate();
    m_text += jsonString(name) + ":";
    m_afterKey = true;
}

void JsonWriter::value(std::string_view text) {
    separate();
    m_text += jsonString(text);
}

void JsonWriter::value(std::int64_t number) {
    separate();
    m_text += std::to_string(number);
}

void JsonWriter::value(bool flag) {
    separate();
    m_text += flag ? "true" : "false";
}

void JsonWriter::null() {
    separate();
    m_text += "null";
}

}  // namespace tool_support
