#pragma once

namespace bench {

// Runs the two timed runs of pair number `pair`, `first` first in the even pairs and second in
// the odd ones, so that neither always meets a machine the other has just warmed or loaded.
template <typename First, typename Second>
void runInTurn(int pair, First&& first, Second&& second) {
    if (pair % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

}  // namespace bench
