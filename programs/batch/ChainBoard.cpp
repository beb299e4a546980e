/*
 * Shows the progress of many databases on one stream, either as a block of lines redrawn in place
 * on a terminal or as plain lines appended elsewhere. Each call names its database by its position
 * in the constructor's list, and an index outside it throws from at(). Calls for a database run
 * begin, progress, end, and update its entry before anything is drawn. The public methods take
 * m_mutex, while say, erase and redraw rely on the caller holding it.
 */
#include "programs/batch/ChainBoard.h"

#include <algorithm>

namespace batch {

namespace {

// Often enough to watch, seldom enough that fifty databases' statements do
// not spend the terminal's time.
constexpr std::chrono::milliseconds kRedrawInterval{100};
constexpr std::size_t kBarCells = 20;

// The bar rounds down: 7 of 30 gives 7 * 20 / 30 = 4 filled cells and 16 dots. The cap keeps the
// subtraction from wrapping below zero when done exceeds total.
std::string bar(std::size_t done, std::size_t total) {
    const std::size_t filled = total == 0 ? 0 : std::min(kBarCells, done * kBarCells / total);
    return "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "] " +
           std::to_string(done) + "/" + std::to_string(total);
}

}  // namespace

ChainBoard::ChainBoard(std::FILE* out, bool terminal, std::vector<std::string> names)
    : m_out(out), m_terminal(terminal) {
    for (std::string& name : names) m_lines.push_back({std::move(name), "", false, 0, 0, 0});
}

void ChainBoard::begin(std::size_t index, const std::string& what) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Line& line = m_lines.at(index);
    line.doing = what;
    line.active = true;
    // A tablesSaid kept from an earlier begin would silence plain lines until the new count passed
    // it.
    line.statementsDone = line.statementsTotal = line.tablesSaid = 0;
    if (m_terminal) {
        redraw(true);
    } else {
        say(line.name + ": " + what);
    }
}

void ChainBoard::end(std::size_t index, const std::string& said, bool last) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Line& line = m_lines.at(index);
    line.active = false;
    if (last) ++m_ended;
    if (m_terminal) {
        // The ends stay on the screen above the moving lines.
        erase();
        // Not counted in m_drawn, so later erases stop below it.
        std::fprintf(m_out, "%s: %s\n", line.name.c_str(), said.c_str());
        redraw(true);
    } else {
        say(line.name + ": " + said);
    }
}

void ChainBoard::progress(std::size_t index, const vendor_code::BatchProgress& p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Line& line = m_lines.at(index);
    line.statementsDone = p.statementsDone;
    line.statementsTotal = p.statementsTotal;
    if (!p.table.empty()) line.doing = p.table;
    if (m_terminal) {
        // A skipped redraw loses nothing, as the counts are already stored for the next one.
        redraw(false);
    } else if (p.tablesDone > line.tablesSaid) {
        line.tablesSaid = p.tablesDone;
        say(line.name + ": " + std::to_string(p.tablesDone) + "/" + std::to_string(p.tablesTotal) +
            " tables, " + std::to_string(p.statementsDone) + "/" +
            std::to_string(p.statementsTotal) + " statements");
    }
}

void ChainBoard::clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    erase();
}

void ChainBoard::say(const std::string& text) {
    std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
}

void ChainBoard::erase() {
    if (!m_terminal) return;
    // Moves up and blanks one row per pass, so m_drawn must match the rows printed.
    for (std::size_t i = 0; i < m_drawn; ++i) std::fprintf(m_out, "\x1b[1A\r\x1b[2K");
    m_drawn = 0;
    std::fflush(m_out);
}

void ChainBoard::redraw(bool now) {
    const auto at = std::chrono::steady_clock::now();
    if (!now && at - m_drawnAt < kRedrawInterval) return;
    erase();
    std::size_t done = 0;
    std::size_t total = 0;
    std::size_t active = 0;
    std::size_t nameWidth = 4;
    for (const Line& line : m_lines)
        if (line.active) nameWidth = std::max(nameWidth, line.name.size());
    for (const Line& line : m_lines) {
        // Ended databases still count here, so the total does not drop when one finishes.
        done += line.statementsDone;
        total += line.statementsTotal;
        if (!line.active) continue;
        ++active;
        std::string text =
            line.name + std::string(nameWidth - line.name.size() + 2, ' ') +
            (line.statementsTotal > 0 ? bar(line.statementsDone, line.statementsTotal) + "  "
                                      : std::string()) +
            line.doing;
        // Cut at 119 bytes, since a line wrapping onto a second row would be only half erased.
        std::fprintf(m_out, "%.*s\n", 119, text.c_str());
        ++m_drawn;
    }
    std::fprintf(m_out, "Total: %zu/%zu databases done, %zu at work, %zu/%zu statements\n", m_ended,
                 m_lines.size(), active, done, total);
    ++m_drawn;
    std::fflush(m_out);
    m_drawnAt = at;
}

}  // namespace batch
