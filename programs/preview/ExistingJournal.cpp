/*
 * Opens the default run journal read-only, turning a missing file or journal::Unusable into a null
 * result.
 */
#include "programs/preview/ExistingJournal.h"

#include <filesystem>

namespace preview {

std::unique_ptr<journal::Journal> existingJournal(std::optional<std::string>& unusable) {
    const std::filesystem::path file = journal::Journal::defaultPath();
    std::error_code ec;
    // Passing `ec` keeps a failed check from throwing: it counts as no file.
    if (!std::filesystem::exists(file, ec)) return nullptr;
    try {
        return std::make_unique<journal::Journal>(file, journal::Journal::ReadOnly{});
    } catch (const journal::Unusable& e) {
        unusable = e.what();
        return nullptr;
    }
}

}  // namespace preview
