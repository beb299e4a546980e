#include "MergePassword.h"

#include <sodium.h>

#include <optional>
#include <stdexcept>

#include "UserSettings.h"

namespace vendor_code {

namespace {

void initialise() {
    if (sodium_init() < 0)
        throw std::runtime_error("The password library could not be initialised");
}

constexpr const char* kSection = "Quorlan";
constexpr const char* kKey = "MergePassword";

}  // namespace

bool MergePassword::Matches(const std::string& typed) {
    initialise();
    std::optional<std::string> stored = db::UserSettings::value(kSection, kKey);
    if (!stored || stored->empty()) return false;
    return crypto_pwhash_str_verify(stored->c_str(), typed.data(), typed.size()) == 0;
}

std::string MergePassword::Hash(const std::string& password) {
    initialise();
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("Not enough memory to hash the password");
    }
    return hash;
}

void MergePassword::Store(const std::string& password) {
    db::UserSettings::store(kSection, kKey, Hash(password));
}

}  // namespace vendor_code
