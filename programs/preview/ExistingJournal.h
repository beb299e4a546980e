#pragma once

#include <memory>
#include <optional>
#include <string>

#include "journal/Journal.h"

namespace preview {

// The run journal as it stands, or none. A preview only reads it: it never
// makes the file or its folder for an operator who has run no update, nor
// brings an older file up to date. A journal that cannot be opened is none,
// with `unusable` saying why.
std::unique_ptr<journal::Journal> existingJournal(std::optional<std::string>& unusable);

}  // namespace preview
