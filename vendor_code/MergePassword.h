#pragma once

#include <future>
#include <string>

namespace vendor_code {

// The merge password, setting "MergePassword" of section [Quorlan] in the
// user's settings file. The setting holds a salted hash of the password,
// never the password itself; the tool has no built-in one.
class MergePassword {
public:
    // True when `typed` is the password, as a whole and exactly: nothing
    // trimmed, letter case counts. Without a setting nothing matches.
    static bool Matches(const std::string& typed);
    // Matches(typed), worked out on a thread of its own while the caller goes
    // on: the hash is slow on purpose. The answer's destructor waits for it.
    static std::future<bool> StartCheck(const std::string& typed);
    // The text to store for a new password.
    static std::string Hash(const std::string& password);
    static void Store(const std::string& password);
};

}  // namespace vendor_code
