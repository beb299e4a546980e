/*
 * Wraps one dlopen handle per object: open() fills it, symbol() looks names up through it, and
 * moves pass it on so that a single owner closes it.
 */
#include "db/SharedLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace db {

std::string executableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return exe.parent_path().string();
}

SharedLibrary SharedLibrary::open(const std::string& name, Unload unload) {
    if (name.empty()) return {};
    // RTLD_NOW makes a library with unresolved functions fail here, not at a later call; with
    // RTLD_NODELETE its code stays mapped even after dlclose.
    int flags = RTLD_NOW | RTLD_LOCAL | (unload == Unload::Never ? RTLD_NODELETE : 0);
    if (name.find('/') == std::string::npos) {
        for (const std::string& folder :
             {executableFolder(), std::string(QUORLAN_PRIVATE_LIBRARY_DIR)}) {
            std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), F_OK) == 0) {
                // A file that exists but does not load is passed over, and the search goes on.
                if (void* h = ::dlopen(candidate.c_str(), flags)) return SharedLibrary(h);
            }
        }
    }
    return SharedLibrary(::dlopen(name.c_str(), flags));
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    // Without this check a self-move would close the handle and then keep it.
    if (this != &other) {
        if (m_handle != nullptr) ::dlclose(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

SharedLibrary::~SharedLibrary() {
    if (m_handle != nullptr) ::dlclose(m_handle);
}

void* SharedLibrary::symbol(const std::string& name) const {
    if (m_handle == nullptr) return nullptr;
    return ::dlsym(m_handle, name.c_str());
}

}  // namespace db
