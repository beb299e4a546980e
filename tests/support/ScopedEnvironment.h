#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Environment variables a test sets and unsets, put back as they were when it goes, even
// where an assertion ends the test early.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::vector<std::string> names) {
        for (std::string& name : names) {
            const char* value = std::getenv(name.c_str());
            m_saved.push_back(
                {std::move(name), value ? std::optional<std::string>(value) : std::nullopt});
        }
    }
    ~ScopedEnvironment() {
        for (const Saved& s : m_saved) set(s.name.c_str(), s.value ? s.value->c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    // nullptr: unset.
    static void set(const char* name, const char* value) {
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> m_saved;
};

}  // namespace test_support
