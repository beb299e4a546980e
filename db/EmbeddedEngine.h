#pragma once

#include <optional>
#include <string>

namespace db {

// How the embedded engine inside the client library is set up for the account that runs the
// tool. Two things stand in an operator's way with the engine as packaged: its lock folder
// (/tmp/firebird) belongs to the system's Firebird user and to whoever used it first, so a normal
// account is refused ("operating system directive access failed"); and it opens a database for
// one process only, so the preview cannot read the database the window has open. Both are
// settings the engine reads from its environment when the client library is loaded: FIREBIRD_LOCK
// (the lock folder) and FIREBIRD (the folder with firebird.conf, where ServerMode is set).
namespace embedded_engine {

// What the choice depends on, taken from the process by prepare() and given by the tests.
struct Surroundings {
    std::optional<std::string> lockFolder;  // FIREBIRD_LOCK
    std::optional<std::string> root;        // FIREBIRD
    std::optional<std::string> runtimeDir;  // XDG_RUNTIME_DIR
    unsigned userId = 0;
    // The engine's own lock folder can be used by this account: it is missing and can be made,
    // or it and every file in it can be read and written.
    bool sharedLockFolderUsable = true;
    // The packaged engine's folder (firebird.msg, plugins/, intl/); none when not found.
    std::optional<std::string> systemRoot;
};

struct Choice {
    // The account's own folder, holding whatever below is set.
    std::string ownFolder;
    // FIREBIRD_LOCK to set; none keeps the engine's own choice.
    std::optional<std::string> lockFolder;
    // FIREBIRD to set, a root laid out from the system's with ServerMode=SuperClassic; none
    // keeps the engine's own.
    std::optional<std::string> root;
};

// A setting the operator made is kept as it is. The account's own folder is
// $XDG_RUNTIME_DIR/quorlan (private to the account and gone at log-out), else /tmp/quorlan-UID.
Choice choose(const Surroundings& surroundings);

// Lays out `root` from `systemRoot`: a link to each of its entries but firebird.conf, and a
// firebird.conf that is the system's with ServerMode=SuperClassic in place of any ServerMode line.
// Safe against another process doing the same at the same time. Throws std::runtime_error when
// the folder cannot be written.
void layOutRoot(const std::string& systemRoot, const std::string& root);

// Makes `folder` (and its parent, when that is the account's own folder) mode 0700, or checks
// that the existing one is a real folder of this account that nobody else can write; false
// otherwise, and then it must not be used: in /tmp another account could have made it first.
bool ownPrivateFolder(const std::string& folder, unsigned userId);

// Chooses and sets FIREBIRD_LOCK and FIREBIRD in this process's environment, once; called before
// the client library is loaded. Where the account's own folder cannot be had, the environment is
// left alone and the engine's error says what it met.
void prepare();

// The sentence added to the engine's "incompatible with current" refusal: which programs share
// an embedded database and what to do about the one that cannot.
extern const char* const kConflictRemedy;
// `text` with kConflictRemedy on a line of its own after it, when `text` is the engine's refusal
// of a database another process has open in another mode; else `text` as it is.
std::string withConflictRemedy(const std::string& text);

}  // namespace embedded_engine

}  // namespace db
