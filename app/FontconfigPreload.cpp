#include "app/FontconfigPreload.h"

#include <fontconfig/fontconfig.h>
#include <sched.h>

namespace app {

namespace {

void* loadConfiguration(void*) {
    // The result is fontconfig's own: when loading fails, Qt meets the same failure as before.
    FcInit();
    return nullptr;
}

}  // namespace

FontconfigPreload::FontconfigPreload() {
    cpu_set_t others;
    if (sched_getaffinity(0, sizeof others, &others) != 0) return;
    // Left to the scheduler, the new thread often waited a millisecond or more on this very core
    // until the start-up let go of it; elsewhere it starts within a tenth of one.
    const int current = sched_getcpu();
    if (current >= 0 && current < CPU_SETSIZE) CPU_CLR(current, &others);
    if (CPU_COUNT(&others) == 0) return;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    if (pthread_attr_setaffinity_np(&attributes, sizeof others, &others) == 0)
        m_running = pthread_create(&m_thread, &attributes, loadConfiguration, nullptr) == 0;
    pthread_attr_destroy(&attributes);
}

FontconfigPreload::~FontconfigPreload() { wait(); }

void FontconfigPreload::wait() {
    if (!m_running) return;
    pthread_join(m_thread, nullptr);
    m_running = false;
}

}  // namespace app
