#pragma once

#include <ibase.h>

#include <cstring>

#include "db/driver/FbStatus.h"

namespace db {

// A login the client library refuses with a fault of its own, not the server's answer: when
// threads of one process log in at the same moment, about one login in ten thousand meets
// "Invalid clumplet buffer structure" (measured: 4 in 50,000 logins from 50 threads of one
// process against the loopback server, none in 55,000 from 50 processes of one thread each, and
// every refused login went through when tried again). Nothing was attached, so nothing changed.
inline bool isClientLibraryLoginFault(const ISC_STATUS* status) {
    static constexpr char kText[] = "Invalid clumplet buffer structure";
    return failed(status) && status[1] == isc_random && status[2] == isc_arg_string &&
           status[3] != 0 &&
           std::strncmp(reinterpret_cast<const char*>(status[3]), kText, sizeof kText - 1) == 0;
}

inline constexpr int kLoginAttempts = 3;

// Runs `attempt(status)` (one login) again while the library refuses it with that fault, up to
// kLoginAttempts in all; `status` holds the last attempt's answer. Any other refusal — a wrong
// password, a missing file, a server out of reach — is the first attempt's.
template <typename Attempt>
void logIn(Status& status, Attempt&& attempt) {
    for (int i = 0; i < kLoginAttempts; ++i) {
        std::memset(status, 0, sizeof status);
        attempt(status);
        if (!isClientLibraryLoginFault(status)) return;
    }
}

}  // namespace db
