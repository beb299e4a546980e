// The definition-file reader and the rules for the values it hands out,
// fed arbitrary bytes. Beyond "no crash, no sanitizer report", the reading
// must keep its promises for every section the input names:
//  - names and values carry no blank or control character at either end
//    and no line break; no key is empty or comes twice (ignoring case);
//  - a section and a value are found under any letter case of their names;
//  - what was read, written out again plainly, reads back the same;
//  - the yes/no and isolation rules ignore letter case, and the yes/no
//    rule blanks and control characters around the value.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "db/AsciiText.h"
#include "db/IniFile.h"
#include "db/SqlConnection.h"

namespace {

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

bool blankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

bool cleanEnds(std::string_view text) {
    return text.empty() || (!blankOrControl(text.front()) && !blankOrControl(text.back()));
}

bool noLineBreak(std::string_view text) { return text.find_first_of("\r\n") == text.npos; }

// Every text between '[' and ']' and before '=' on a line: a superset of
// the names the reader can have found, whatever its rules.
void candidates(std::string_view text, std::vector<std::string>& sections,
                std::vector<std::string>& keys) {
    sections.push_back("");
    if (text.substr(0, 3) == "\xEF\xBB\xBF") candidates(text.substr(3), sections, keys);
    while (!text.empty()) {
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
        std::string_view trimmed = db::trimControlAndBlank(line);
        if (!trimmed.empty() && trimmed.front() == '[') {
            std::size_t close = trimmed.find(']');
            sections.emplace_back(db::trimControlAndBlank(
                trimmed.substr(1, close == trimmed.npos ? trimmed.npos : close - 1)));
        }
        std::size_t eq = trimmed.find('=');
        if (eq != trimmed.npos) keys.emplace_back(db::trimControlAndBlank(trimmed.substr(0, eq)));
    }
}

void checkValueRules(const std::string& value) {
    const bool yes = db::definitionFlag(value);
    require(yes == db::definitionFlag(db::toLowerAscii(value)), "flag ignores case");
    require(yes == db::definitionFlag(db::toUpperAscii(value)), "flag ignores case");
    require(yes == db::definitionFlag(" \t\x01" + value + "\r\n "), "flag ignores blanks around");
    if (yes) require(db::trimControlAndBlank(value).size() == 4, "only TRUE is yes");

    const db::Isolation isolation = db::definitionIsolation(value);
    require(isolation == db::definitionIsolation(db::toUpperAscii(value)),
            "isolation ignores case");
    require(isolation == db::Isolation::ReadCommitted ||
                isolation == db::Isolation::RepeatableRead || isolation == db::Isolation::DirtyRead,
            "isolation is one of three");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const db::IniFile ini = db::IniFile::parse(text);
    checkValueRules(std::string(text));

    std::vector<std::string> sections, keys;
    candidates(text, sections, keys);

    std::string written;
    std::vector<std::string> found;
    for (const std::string& section : sections) {
        if (!ini.hasSection(section)) continue;
        require(ini.hasSection(db::toUpperAscii(section)), "section found in upper case");
        require(ini.hasSection(db::toLowerAscii(section)), "section found in lower case");
        bool seen = false;
        for (const std::string& other : found) seen = seen || db::equalsIgnoreCase(other, section);
        if (seen) continue;
        found.push_back(section);
        require(cleanEnds(section) && noLineBreak(section), "section name trimmed, one line");

        const db::IniFile::Entries entries = ini.section(section);
        written += "[" + section + "]\n";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [key, value] = entries[i];
            require(!key.empty(), "no empty key");
            require(cleanEnds(key) && noLineBreak(key), "key trimmed, one line");
            require(cleanEnds(value) && noLineBreak(value), "value trimmed, one line");
            for (std::size_t j = 0; j < i; ++j) {
                require(!db::equalsIgnoreCase(entries[j].first, key), "no key twice");
            }
            require(ini.value(section, key) == value, "value as listed");
            require(ini.value(db::toLowerAscii(section), db::toUpperAscii(key)) == value,
                    "value found in any case");
            checkValueRules(value);
            written += key + "=" + value + "\n";
        }
    }
    for (const std::string& key : keys) {
        for (const std::string& section : found) {
            if (auto value = ini.value(section, key)) {
                require(cleanEnds(*value), "looked-up value trimmed");
            }
        }
    }

    const db::IniFile again = db::IniFile::parse(written);
    for (const std::string& section : found) {
        require(again.section(section) == ini.section(section), "reads back the same");
    }
    return 0;
}
