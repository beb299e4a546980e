#pragma once

#include <exception>

namespace db {

// The process has been asked to end (SIGTERM, SIGINT). The statement in
// flight, if there is one, runs to its end and commits or rolls back on its
// own; after that the tool starts no statement and no connection, and goes
// away as it does when its window is closed.

// Remembers the request and calls the wake function. Safe inside a signal
// handler and from any thread: it only stores and loads atomics and calls the
// wake function, which must be just as safe.
void requestTermination() noexcept;
bool terminationRequested() noexcept;

// Whoever ends the tool once the request is remembered; nullptr for nobody.
using TerminationWake = void (*)() noexcept;
void setTerminationWake(TerminationWake wake) noexcept;

// What a statement meets instead of the database once the request is
// remembered. Nothing has gone wrong, so nothing is shown: it only ends the
// operator's action on its way out.
class TerminationRequested : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

}  // namespace db
