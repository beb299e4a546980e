#pragma once

#include <filesystem>
#include <string>

namespace tool_support {

// A whole file's bytes, as they are; a file that cannot be read reads as empty.
std::string readFile(const std::filesystem::path& path);
// Replaces the file's bytes with `content`; throws when they cannot be written, so that a
// program or a test never goes on with a definition file it only thinks it wrote.
void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace tool_support
