#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tool_support {

// Just enough JSON for the programs' documents: objects, arrays, strings, numbers and
// booleans, written as they come. Strings are taken as UTF-8 and written as
// such, a byte that is not part of well-formed UTF-8 as U+FFFD; what JSON
// does not allow raw in a string is escaped.
class JsonWriter {
public:
    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The next value's name, inside an object.
    void key(std::string_view name);
    void value(std::string_view text);
    void value(const char* text) { value(std::string_view(text)); }
    void value(std::int64_t number);
    void value(bool flag);
    // The number, or null where there is none.
    void value(const std::optional<std::int64_t>& number) {
        if (number) {
            value(*number);
        } else {
            null();
        }
    }
    void null();

    const std::string& text() const { return m_text; }

private:
    void open(char bracket);
    void close(char bracket);
    void separate();

    std::string m_text;
    bool m_first = true;  // nothing written yet in the innermost object or array
    bool m_afterKey = false;
};

std::string jsonString(std::string_view text);

}  // namespace tool_support
