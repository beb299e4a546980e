#include "vendor_code/MergePassword.h"

#include <grp.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "db/IniFile.h"
#include "db/UserSettings.h"

namespace vendor_code {

namespace {

void initialise() {
    if (sodium_init() < 0)
        throw std::runtime_error("The password library could not be initialised");
}

// Someone who writes the password itself into the settings file gets "password Error!" for every
// password typed; this line tells why. Once is enough: the setting is read at every merge, and
// the value is left out since it may well be that password.
void warnNotAHash(const std::string& file) {
    static std::atomic<bool> warned{false};
    if (warned.exchange(true)) return;
    const std::string line = std::string(merge_password::kKey) + " in [" +
                             merge_password::kSection + "] of " + file +
                             " is not a password hash, so no merge password matches it; set the "
                             "password with " +
                             merge_password::kSetter + "\n";
    std::fputs(line.c_str(), stderr);
}

// Once per process, as warnNotAHash(): the setting is read at every merge.
void warnOnce(std::atomic<bool>& warned, const std::string& line) {
    if (warned.exchange(true)) return;
    std::fputs((line + "\n").c_str(), stderr);
}

void warnAboutSource(const merge_password::Setting& setting) {
    static std::atomic<bool> ignored{false};
    static std::atomic<bool> unreadable{false};
    if (setting.systemUnreadable) {
        warnOnce(unreadable, setting.file +
                                 " holds this machine's merge password and this account cannot "
                                 "read it, so no merge password matches; the administrator adds "
                                 "operators to group " +
                                 merge_password::kOperatorGroup);
    } else if (setting.userIgnored) {
        warnOnce(ignored, "The merge password of " + setting.file +
                              " applies on this machine; the one in " + db::user_settings::path() +
                              " is ignored");
    }
}

// The setting's value, empty when the file or the key is missing.
std::string settingIn(const std::string& file) {
    return db::IniFile::load(file)
        .value(merge_password::kSection, merge_password::kKey)
        .value_or("");
}

// The stored hash; none when the setting is missing or empty.
std::optional<std::string> storedHash() {
    initialise();
    const merge_password::Setting setting = merge_password::effectiveSetting(
        db::user_settings::systemPath(), db::user_settings::path());
    warnAboutSource(setting);
    if (setting.value && !merge_password::isHash(*setting.value)) warnNotAHash(setting.file);
    return setting.value;
}

bool verify(const std::string& hash, const std::string& typed) {
    return crypto_pwhash_str_verify(hash.c_str(), typed.data(), typed.size()) == 0;
}

}  // namespace

namespace merge_password {

Setting effectiveSetting(const std::string& systemFile, const std::string& userFile) {
    Setting setting;
    const std::string user = settingIn(userFile);
    // A file this account cannot even look for (its folder kept to root and the operators) may
    // well be there: taken for missing, it would let the account's own password, which the
    // account chose, open merges in place of the machine's.
    std::error_code ec;
    const bool systemExists = std::filesystem::exists(systemFile, ec) || ec;
    const bool systemReadable = systemExists && ::access(systemFile.c_str(), R_OK) == 0;
    const std::string system = systemReadable ? settingIn(systemFile) : std::string();
    if (systemExists && (!systemReadable || !system.empty())) {
        setting.file = systemFile;
        setting.system = true;
        setting.systemUnreadable = !systemReadable;
        setting.userIgnored = !user.empty();
        if (systemReadable) setting.value = system;
        return setting;
    }
    setting.file = userFile;
    if (!user.empty()) setting.value = user;
    return setting;
}

bool matches(const std::string& typed) {
    const std::optional<std::string> stored = storedHash();
    return stored && verify(*stored, typed);
}

std::future<bool> startCheck(const std::string& typed) {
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

bool isHash(const std::string& setting) {
    initialise();
    // libsodium reads the string as its check does (the algorithm's prefix "$argon2id$" or
    // "$argon2i$", version, memory, passes, lanes, then salt and hash in Base64 of lengths Argon2
    // allows, nothing after them) and answers -1 only when it cannot; the passes and memory
    // passed (zero here) are merely compared with the string's own. It also refuses strings of
    // crypto_pwhash_STRBYTES characters or more, which it never makes itself.
    return crypto_pwhash_str_needs_rehash(setting.c_str(), 0, 0) != -1;
}

std::string hash(const std::string& password) {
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

void store(const std::string& password) {
    db::user_settings::store(kSection, kKey, hash(password));
}

void storeForSystem(const std::string& password) {
    db::user_settings::FileAccess access;
    access.mode = 0644;
    if (const ::group* operators = ::getgrnam(kOperatorGroup)) {
        access.mode = 0640;
        access.group = operators->gr_gid;
    }
    db::user_settings::storeIn(db::user_settings::systemPath(), kSection, kKey, hash(password),
                               access);
}

}  // namespace merge_password

}  // namespace vendor_code
