#pragma once

#include <string>

namespace db {

// A library loaded at run time, unloaded when the owner goes. Names without
// a folder are looked for beside the executable first, as a site that drops
// a driver next to the tool expects; then in the installed tool's private
// library folder, which the system's loader never searches, so that a
// definition file naming the driver without a folder works after installing
// too; then where the system's loader looks.
class SharedLibrary {
public:
    enum class Unload { OnDestroy, Never };

    // Returns an empty (not loaded) object when the library cannot be
    // loaded; the caller owns the wording of that failure.
    static SharedLibrary open(const std::string& name, Unload unload = Unload::OnDestroy);

    SharedLibrary() = default;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    ~SharedLibrary();

    bool loaded() const { return m_handle != nullptr; }
    void* symbol(const std::string& name) const;

    template <typename Function>
    Function function(const std::string& name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    explicit SharedLibrary(void* handle) : m_handle(handle) {}
    void* m_handle = nullptr;
};

// The folder that holds the running executable, without a trailing slash.
std::string executableFolder();

}  // namespace db
