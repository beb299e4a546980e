/*
 * Reads INI text into sections of key and value pairs and answers lookups that ignore ASCII case.
 * Loading checks and reads the file, then hands the text to the parser, which works line by line
 * and keeps a current section. Malformed lines are skipped without an error, and a file that
 * cannot be read gives an object with no sections, so callers cannot tell it from an empty one.
 */
#include "db/IniFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "db/AsciiText.h"

namespace db {

IniFile IniFile::load(const std::string& path) {
    // Only a regular file is read, and only up to a size no definition file
    // reaches: a folder, a pipe or a device reads as empty instead of failing,
    // waiting for a writer or never ending.
    constexpr std::uintmax_t kLargest = 16u << 20;
    std::error_code ec;
    // The error_code overloads keep a missing or inaccessible path from throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return {};
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kLargest) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Cuts off the zero-filled tail if the file shrank after its size was taken.
    text.resize(static_cast<std::size_t>(in.gcount()));
    return parse(text);
}

IniFile IniFile::parse(std::string_view text) {
    // A byte-order mark is what Notepad puts in front of a file saved as
    // UTF-8; without dropping it the first section header would not match.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

    IniFile ini;
    Section* current = nullptr;
    while (!text.empty()) {
        // Either character ends a line, so CRLF yields an extra empty line that is skipped below:
        // "a=1\r\nb=2" gives "a=1", "" and "b=2".
        std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        std::string_view trimmed = trimControlAndBlank(line);
        // Only a leading semicolon makes a comment; one after a value stays part of the value.
        if (trimmed.empty() || trimmed.front() == ';') continue;

        if (trimmed.front() == '[') {
            // For "[ab]" close is 3, so two characters are taken from position 1. Without a
            // closing bracket the rest of the line is the name.
            std::size_t close = trimmed.find(']');
            std::string_view name = trimControlAndBlank(trimmed.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            current = nullptr;
            for (Section& s : ini.m_sections) {
                if (equalsIgnoreCase(s.name, name)) current = &s;
            }
            if (current == nullptr) {
                ini.m_sections.push_back({std::string(name), {}});
                // Taken after the push_back, so it stays right even if growth moved the sections.
                current = &ini.m_sections.back();
            } else {
                // A repeated header reopens the first section, so later entries join it and the
                // flag records the repetition.
                current->repeated = true;
            }
            continue;
        }
        if (current == nullptr) continue;  // entries before any section belong nowhere

        // Splits at the first equals sign: "a=b=c" gives key "a" and value "b=c".
        std::size_t eq = trimmed.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = trimControlAndBlank(trimmed.substr(0, eq));
        std::string_view value = trimControlAndBlank(trimmed.substr(eq + 1));
        if (key.empty()) continue;

        bool seen = false;
        for (const auto& entry : current->entries) {
            if (equalsIgnoreCase(entry.first, key)) seen = true;
        }
        // The first value of a key wins, also across repeated headers of one section.
        if (!seen) current->entries.emplace_back(std::string(key), std::string(value));
    }
    return ini;
}

const IniFile::Section* IniFile::find(std::string_view section) const {
    for (const Section& s : m_sections) {
        if (equalsIgnoreCase(s.name, section)) return &s;
    }
    return nullptr;
}

bool IniFile::hasSection(std::string_view section) const { return find(section) != nullptr; }

std::vector<std::string> IniFile::sectionNames() const {
    std::vector<std::string> names;
    for (const Section& s : m_sections) names.push_back(s.name);
    return names;
}

bool IniFile::writtenMoreThanOnce(std::string_view section) const {
    const Section* s = find(section);
    return s != nullptr && s->repeated;
}

// None means the section or the key is absent; a key written with nothing after its equals sign
// gives an empty string.
std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    const Section* s = find(section);
    if (s == nullptr) return std::nullopt;
    for (const auto& entry : s->entries) {
        if (equalsIgnoreCase(entry.first, key)) return entry.second;
    }
    return std::nullopt;
}

IniFile::Entries IniFile::section(std::string_view section) const {
    const Section* s = find(section);
    // An absent section and one without entries look alike here; hasSection tells them apart.
    return s == nullptr ? Entries{} : s->entries;
}

}  // namespace db
