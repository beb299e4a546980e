#include "MergePassword.h"

#include <sodium.h>

#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "UserSettings.h"

namespace vendor_code {

namespace {

void initialise() {
    if (sodium_init() < 0)
        throw std::runtime_error("The password library could not be initialised");
}

constexpr const char* kSection = "Quorlan";
constexpr const char* kKey = "MergePassword";

// The stored hash; none when the setting is missing or empty.
std::optional<std::string> storedHash() {
    initialise();
    std::optional<std::string> stored = db::UserSettings::value(kSection, kKey);
    if (stored && stored->empty()) stored.reset();
    return stored;
}

bool verify(const std::string& hash, const std::string& typed) {
    return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace

bool MergePassword::Matches(const std::string& typed) {
    const std::optional<std::string> stored = storedHash();
    return stored && verify(*stored, typed);
}

std::future<bool> MergePassword::StartCheck(const std::string& typed) {
    // The setting is read here, on the caller's thread; only the hash runs
    // beside it.
    std::optional<std::string> stored = storedHash();
    if (!stored) {
        std::promise<bool> none;
        none.set_value(false);
        return none.get_future();
    }
    auto check = [hash = std::move(*stored), password = typed]() mutable {
        const bool matches = verify(hash, password);
        sodium_memzero(password.data(), password.size());
        return matches;
    };
    try {
        return std::async(std::launch::async, std::move(check));
    } catch (const std::system_error&) {
        // No thread to be had: the check runs when its answer is asked for.
        return std::async(std::launch::deferred, std::move(check));
    }
}

std::string MergePassword::Hash(const std::string& password) {
    initialise();
    char hash[crypto_pwhash_STRBYTES];
    // Argon2id with 7 MiB and five passes, one of the equally strong settings
    // commonly recommended (with 19 MiB and two passes, ...). The check runs
    // on every merge beside the database's start, and of those settings the
    // smallest memory disturbs that start least; libsodium's "interactive"
    // setting (64 MiB) cost a merge more than its whole database work on
    // smaller shops. A stored hash carries its own settings, so one made
    // earlier is still checked as it was made.
    constexpr unsigned long long kPasses = 5;
    constexpr std::size_t kMemory = 7u * 1024u * 1024u;
    if (crypto_pwhash_str(hash, password.data(), password.size(), kPasses, kMemory) != 0) {
        throw std::runtime_error("Not enough memory to hash the password");
    }
    return hash;
}

void MergePassword::Store(const std::string& password) {
    db::UserSettings::store(kSection, kKey, Hash(password));
}

}  // namespace vendor_code
