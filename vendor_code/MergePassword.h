#pragma once

#include <future>
#include <optional>
#include <string>

namespace vendor_code {

// The merge password, setting "MergePassword" of section [Quorlan]: in the
// machine's settings file that root writes, wherever that holds one, else in
// the user's own settings file. The setting holds a salted hash of the
// password, never the password itself; the tool has no built-in one.
namespace merge_password {

inline constexpr const char* kSection = "Quorlan";
inline constexpr const char* kKey = "MergePassword";
// The setter command, named to the operator where a setting needs mending.
inline constexpr const char* kSetter = "quorlan-set-merge-password";

// Which setting is the merge password, from the machine's settings file
// and the user's. The machine's applies as soon as that file holds the
// setting, or exists and cannot be read, or cannot even be looked for (then
// no password matches): an operator must not get round it by setting a
// password of their own.
struct Setting {
    std::optional<std::string> value;  // none: no merge password at all
    std::string file;                  // where it is, or would be, set
    bool system = false;               // the machine's setting applies
    bool systemUnreadable = false;     // ... but its file cannot be read
    bool userIgnored = false;          // the user's own was set aside for it
};
Setting effectiveSetting(const std::string& systemFile, const std::string& userFile);

// True when `typed` is the password, as a whole and exactly: nothing
// trimmed, letter case counts. Without a setting nothing matches, nor
// with a setting that is not a hash (a password written there by hand):
// the first time in a process that one is read, a line on standard error
// names the file and the key, never the value.
bool matches(const std::string& typed);
// matches(typed), worked out on a thread of its own while the caller goes
// on: the hash is slow on purpose. The answer's destructor waits for it.
std::future<bool> startCheck(const std::string& typed);
// True when `setting` is a hash that passwords can be checked against.
bool isHash(const std::string& setting);
// The text to store for a new password.
std::string hash(const std::string& password);
void store(const std::string& password);
// Stores the machine's merge password: readable by group `quorlan` where
// that group exists (the operators), else by everyone; only root writes it.
void storeForSystem(const std::string& password);
// The group whose members may read the machine's settings.
inline constexpr const char* kOperatorGroup = "quorlan";

}  // namespace merge_password

}  // namespace vendor_code
