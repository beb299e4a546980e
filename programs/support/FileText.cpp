/*
 * Moves whole files in binary mode, so line endings stay as they are; a file that cannot be opened
 * for writing is reported by the check after the output.
 */
#include "programs/support/FileText.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tool_support {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tool_support
