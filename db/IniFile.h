#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// A definition file in the INI format as the sites write them by hand: the
// reading follows the Windows profile reader, because that is what the
// files were always read with. Section and key names match without regard
// to letter case, the first occurrence of a key in a section wins, blanks
// around names and values are dropped, and everything else of a value is
// kept byte for byte (a path like c:\Data\POS.GDB has no escapes in it).
class IniFile {
public:
    using Entries = std::vector<std::pair<std::string, std::string>>;

    // Throws nothing: an unreadable or missing file reads as empty; callers
    // that must tell "missing" apart check for the file themselves.
    static IniFile load(const std::string& path);
    static IniFile parse(std::string_view text);

    bool hasSection(std::string_view section) const;
    // The sections' names in file order, each once (the first spelling met).
    std::vector<std::string> sectionNames() const;
    // Whether the file has a header for `section` more than once: its keys
    // are read as one section's, the first of each winning, whichever block
    // each came from.
    bool writtenMoreThanOnce(std::string_view section) const;
    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    // The entries of a section in file order, duplicates already dropped.
    Entries section(std::string_view section) const;

private:
    struct Section {
        std::string name;
        Entries entries;
        bool repeated = false;
    };
    const Section* find(std::string_view section) const;

    std::vector<Section> m_sections;
};

}  // namespace db
