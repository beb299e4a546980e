#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "vendor_code/BatchRun.h"

namespace batch {

// Where a chain's progress goes, from every database's thread at once: on a
// terminal a line for each database being worked on (its name, what it is
// doing, a bar of its statements) and a total line, redrawn in place;
// otherwise a line for each event.
class ChainBoard {
public:
    ChainBoard(std::FILE* out, bool terminal, std::vector<std::string> names);
    ~ChainBoard() { clear(); }
    ChainBoard(const ChainBoard&) = delete;
    ChainBoard& operator=(const ChainBoard&) = delete;

    // Database `index` begins something ("checking", "running"), or ends it
    // with `said`; an end takes it off the terminal's lines. `last`: the
    // database has nothing more to do in this run (the total counts it done).
    void begin(std::size_t index, const std::string& what);
    void end(std::size_t index, const std::string& said, bool last);
    void progress(std::size_t index, const vendor_code::BatchProgress& progress);
    // Takes the terminal's lines away (before the report).
    void clear();

private:
    struct Line {
        std::string name;
        std::string doing;
        bool active = false;
        std::size_t statementsDone = 0;
        std::size_t statementsTotal = 0;
        std::size_t tablesSaid = 0;
    };
    void say(const std::string& text);  // with the lock held
    void redraw(bool now);              // with the lock held
    void erase();                       // with the lock held

    std::mutex m_mutex;
    std::FILE* m_out;
    bool m_terminal;
    std::vector<Line> m_lines;
    std::size_t m_ended = 0;
    std::size_t m_drawn = 0;  // lines on the terminal now
    std::chrono::steady_clock::time_point m_drawnAt;
};

}  // namespace batch
