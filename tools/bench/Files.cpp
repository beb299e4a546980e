/*
 * Small file helpers for the benchmark, reading from and copying to disk so that they disturb its
 * memory and time figures little.
 */
#include "tools/bench/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace bench {

fs::path binFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

bool fileContains(const fs::path& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    std::string window;
    std::vector<char> chunk(1 << 16);
    // The last, short read fails but still delivers bytes, which gcount() catches.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        window.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(needle) != std::string::npos) return true;
        // Keeps the last needle.size() bytes, so a match split between two chunks is still found.
        window.erase(0, window.size() > needle.size() ? window.size() - needle.size() : 0);
    }
    return false;
}

void freshCopy(const fs::path& from, const fs::path& to) {
    // copy_file refuses a target that exists.
    fs::remove(to);
    fs::copy_file(from, to);
    int fd = ::open(to.c_str(), O_RDWR);
    if (fd < 0) throw std::runtime_error("cannot open " + to.string());
    ::fsync(fd);
    ::close(fd);
    // Nothing written before may still be on its way to the disk while a run is timed.
    ::sync();
}

}  // namespace bench
