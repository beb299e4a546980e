#pragma once

#include <cstdio>
#include <string>

#include "vendor_code/stand_in/RecordingGauge.h"

namespace preview {

// The window's gauge, kept as the window would move it, and drawn as a bar
// on a terminal when the passes go over enough tables to take a while.
class ProgressGauge final : public stand_in::RecordingGauge {
public:
    // `out`: where the bar goes; nullptr for no bar.
    explicit ProgressGauge(std::FILE* out) : RecordingGauge(0), m_out(out) { keepHistory(false); }
    ~ProgressGauge() override { clear(); }
    ProgressGauge(const ProgressGauge&) = delete;
    ProgressGauge& operator=(const ProgressGauge&) = delete;

    // A pass over fewer tables than this ends before a bar would help.
    static constexpr int kLargeDatabase = 200;

    void SetMaxValue(int value) override {
        RecordingGauge::SetMaxValue(value);
        draw();
    }
    void SetValue(int value) override {
        RecordingGauge::SetValue(value);
        draw();
    }
    // Takes the bar off the line, before the report is written.
    void clear() {
        if (!m_drawn) return;
        std::fprintf(m_out, "\r%*s\r", static_cast<int>(m_width), "");
        std::fflush(m_out);
        m_drawn = false;
    }

private:
    void draw() {
        if (m_out == nullptr || MaxValue() < kLargeDatabase) return;
        constexpr int kCells = 40;
        const int filled = Value() * kCells / MaxValue();
        const std::string line = "quorlan-preview [" +
                                 std::string(static_cast<std::size_t>(filled), '#') +
                                 std::string(static_cast<std::size_t>(kCells - filled), '.') +
                                 "] " + std::to_string(Value()) + "/" + std::to_string(MaxValue());
        std::fprintf(m_out, "\r%s", line.c_str());
        std::fflush(m_out);
        m_width = line.size();
        m_drawn = true;
    }

    std::FILE* m_out;
    std::size_t m_width = 0;
    bool m_drawn = false;
};

}  // namespace preview
