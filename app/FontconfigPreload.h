#pragma once

#include <pthread.h>

namespace app {

// Loads the system's font configuration on another core while Qt starts up. A window that draws
// text has fontconfig read every file of that configuration before its first glyph (some seventy
// on a desktop: a third of what the window runs before its first paint); the platform plugin and
// the style come up meanwhile, so the window waits only for the rest. It is the configuration
// fontconfig would load anyway, and Qt finds it loaded. With no other core to take it on,
// fontconfig loads it when Qt first asks, as before.
class FontconfigPreload {
public:
    FontconfigPreload();
    ~FontconfigPreload();
    FontconfigPreload(const FontconfigPreload&) = delete;
    FontconfigPreload& operator=(const FontconfigPreload&) = delete;

    // Returns once the configuration is loaded (at once when no other core took it on).
    void wait();

private:
    pthread_t m_thread{};
    bool m_running = false;
};

}  // namespace app
