#pragma once

#include <future>
#include <string>

namespace vendor_code {

// The merge password, setting "MergePassword" of section [Quorlan] in the
// user's settings file. The setting holds a salted hash of the password,
// never the password itself; the tool has no built-in one.
namespace merge_password {

inline constexpr const char* kSection = "Quorlan";
inline constexpr const char* kKey = "MergePassword";
// The setter command, named to the operator where a setting needs mending.
inline constexpr const char* kSetter = "quorlan-set-merge-password";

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

}  // namespace merge_password

}  // namespace vendor_code
