#include "FirebirdRoot.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "Files.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

// The Firebird root the engine would use here: FIREBIRD when set, else the packaged one.
fs::path systemFirebirdRoot() {
    if (const char* set = std::getenv("FIREBIRD"); set != nullptr && *set != '\0') return set;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib", ec)) {
        fs::path root = entry.path() / "firebird" / "3.0";
        if (fs::exists(root / "firebird.msg", ec)) return root;
    }
    throw std::runtime_error(
        "no Firebird 3 root (firebird.msg) under /usr/lib: install "
        "firebird3.0-server-core (tools/packages.sh)");
}

}  // namespace

fs::path privateFirebirdRoot(const fs::path& at, const std::string& gcPolicy) {
    const fs::path system = systemFirebirdRoot();
    std::error_code ec;
    if (fs::equivalent(system, at, ec))
        throw std::runtime_error("FIREBIRD is the benchmark's own root " + at.string());
    fs::remove_all(at);
    fs::create_directories(at);
    for (const auto& entry : fs::directory_iterator(system)) {
        const fs::path name = entry.path().filename();
        if (name != "firebird.conf") fs::create_symlink(entry.path(), at / name);
    }
    std::string conf = "# Written by quorlan-bench for its own runs; rewritten at each start.\n";
    std::stringstream in(readFile(system / "firebird.conf"));
    for (std::string line; std::getline(in, line);) {
        std::size_t first = line.find_first_not_of(" \t");
        bool policy = first != std::string::npos && line.compare(first, 8, "GCPolicy") == 0;
        if (!policy) conf += line + "\n";
    }
    conf += "GCPolicy = " + gcPolicy + "\n";
    writeFile(at / "firebird.conf", conf);
    return at;
}

}  // namespace bench
