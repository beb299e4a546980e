#include "programs/batch/ChainDefinition.h"

#include <algorithm>
#include <filesystem>

#include "db/AsciiText.h"
#include "db/IniFile.h"

namespace batch {

std::vector<ChainDatabase> readChain(const std::string& file,
                                     const std::vector<std::string>& sections,
                                     bool commandHasRequest) {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(file, failed))
        throw ChainRefused("the definition file of the databases " + file + " cannot be read");
    const db::IniFile ini = db::IniFile::load(file);
    const std::vector<std::string> all = ini.sectionNames();
    if (all.empty()) throw ChainRefused(file + " holds no section: no database to work on");

    std::vector<std::string> problems;
    std::vector<std::string> chosen;
    if (sections.empty()) {
        chosen = all;
    } else {
        for (const std::string& asked : sections) {
            std::optional<std::string> found;
            for (const std::string& name : all)
                if (db::equalsIgnoreCase(name, asked)) found = name;
            if (!found) {
                problems.push_back("--sections: " + file + " has no section [" + asked + "]");
                continue;
            }
            bool again = false;
            for (const std::string& name : chosen) again = again || name == *found;
            if (!again) chosen.push_back(*found);
        }
        // In the file's order, whatever order they were named in: the chain is known by its
        // sections, and named otherwise the same command again would begin a new chain and
        // check afresh a store this one had finished, where a swap would pass and be undone.
        std::vector<std::string> inFileOrder;
        for (const std::string& name : all)
            if (std::find(chosen.begin(), chosen.end(), name) != chosen.end())
                inFileOrder.push_back(name);
        chosen = std::move(inFileOrder);
    }

    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::vector<ChainDatabase> databases;
    for (const std::string& name : chosen) {
        // A store's block copied and its header left as it was: read as one
        // section, one store's Database would meet the other's Mapping.
        if (ini.writtenMoreThanOnce(name))
            problems.push_back("[" + name + "] is written more than once in " + file +
                               ": which database it names cannot be told; give each its own "
                               "section");
        ChainDatabase database;
        database.section = name;
        const std::string mapping =
            std::string(db::trimControlAndBlank(ini.value(name, "Mapping").value_or("")));
        if (!mapping.empty()) {
            const std::filesystem::path path(mapping);
            database.mappingFile = path.is_absolute() ? path.string() : (folder / path).string();
        } else if (!commandHasRequest) {
            problems.push_back("[" + name +
                               "] names no Mapping= file, and the command gives no request "
                               "(--mapping FILE or OLD NEW)");
        }
        databases.push_back(std::move(database));
    }
    if (!problems.empty()) {
        std::string text;
        for (const std::string& p : problems) text += (text.empty() ? "" : "\n") + p;
        throw ChainRefused(text);
    }
    return databases;
}

}  // namespace batch
