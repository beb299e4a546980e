#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace app {

// What the event loop does with a failure that has left an event handler:
// any mouse capture is released; the silent abort and the refusal of a
// statement once the process is being ended show nothing (an update cut
// short by that end tells where it stopped on standard error); anything
// else is shown in the error box. Nothing the handler did is undone.
void handleEventFailure(std::exception_ptr failure);

// How many failures have left event handlers so far. A press that moves the
// focus compares it before and after, and is dropped when the handler that
// ran inside the focus change failed.
std::uint64_t eventFailureCount();

// The dynamic type of the exception being handled, as written in the source
// ("std::runtime_error"); call only inside a catch block.
std::string currentExceptionKind();

// Every handler of the window runs through here, so that a failure ends the
// handler and never unwinds through the toolkit's own frames.
template <typename Handler>
void runHandler(Handler&& handler) noexcept {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        handleEventFailure(std::current_exception());
    }
}

}  // namespace app
