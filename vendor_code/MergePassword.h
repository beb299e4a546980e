#pragma once

#include <future>
#include <string>

namespace vendor_code {

// The merge password, setting "MergePassword" of section [Quorlan] in the
// user's settings file. The setting holds a salted hash of the password,
// never the password itself; the tool has no built-in one.
class MergePassword {
public:
    static constexpr const char* kSection = "Quorlan";
    static constexpr const char* kKey = "MergePassword";
    // The setter command, named to the operator where a setting needs mending.
    static constexpr const char* kSetter = "quorlan-set-merge-password";

    // True when `typed` is the password, as a whole and exactly: nothing
    // trimmed, letter case counts. Without a setting nothing matches, nor
    // with a setting that is not a hash (a password written there by hand):
    // the first time in a process that one is read, a line on standard error
    // names the file and the key, never the value.
    static bool Matches(const std::string& typed);
    // Matches(typed), worked out on a thread of its own while the caller goes
    // on: the hash is slow on purpose. The answer's destructor waits for it.
    static std::future<bool> StartCheck(const std::string& typed);
    // True when `setting` is a hash that passwords can be checked against.
    static bool IsHash(const std::string& setting);
    // The text to store for a new password.
    static std::string Hash(const std::string& password);
    static void Store(const std::string& password);
};

}  // namespace vendor_code
