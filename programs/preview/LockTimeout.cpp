/*
 * Turns the user's setting into a checked number of seconds, with a default when it is missing or
 * empty and an exception when it is malformed or out of range.
 */
#include "programs/preview/LockTimeout.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>

#include "db/UserSettings.h"

namespace preview {

namespace {

constexpr const char* kLockTimeoutKey = "PreviewLockTimeout";
constexpr int kDefaultLockTimeout = 5;
constexpr int kLongestLockTimeout = 3600;

}  // namespace

int lockTimeout() {
    const std::optional<std::string> setting = db::user_settings::value("Quorlan", kLockTimeoutKey);
    if (!setting || setting->empty()) return kDefaultLockTimeout;
    int seconds = 0;
    const char* end = setting->data() + setting->size();
    auto [at, ec] = std::from_chars(setting->data(), end, seconds);
    // from_chars stops at the first character it cannot use, so "5s" leaves `at` before `end`; "
    // 5" and "+5" set `ec`, and 0 or 3601 fails the range.
    if (ec != std::errc() || at != end || seconds < 1 || seconds > kLongestLockTimeout) {
        throw std::runtime_error(std::string(kLockTimeoutKey) + " in [Quorlan] of " +
                                 db::user_settings::path() +
                                 " must be a whole number of seconds "
                                 "from 1 to " +
                                 std::to_string(kLongestLockTimeout));
    }
    return seconds;
}

}  // namespace preview
