#pragma once

#include <filesystem>
#include <string>

#include "programs/support/FileText.h"

namespace bench {

// The folder of the benchmark's own programs (and of the tool): where this one lies.
std::filesystem::path binFolder();

using tool_support::readFile;
using tool_support::writeFile;
std::string firstLine(const std::string& text);

// Whether the file holds `needle`, read in pieces: the whole of a large file would raise this
// process's peak memory, which the kernel counts into the peak of every program started from
// here afterwards.
bool fileContains(const std::filesystem::path& path, const std::string& needle);

// A copy made to be worked on, written through to the disk first so that the disk's catching up
// with the copy does not fall into the timed run.
void freshCopy(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace bench
