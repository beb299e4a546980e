#pragma once

#include <string>
#include <vector>

#include "vendor_code/VendorCodeForm.h"

namespace stand_in {

// The window's gauge without a screen: the same clamping, and a repaint wherever the window's
// would repaint (a change of the maximum, or of the value after clamping). Each repaint is
// counted and, unless switched off, kept as "value/max", so that a whole run's progress can be
// read afterwards.
class RecordingGauge : public vendor_code::Gauge {
public:
    // A value other than the procedure's first shows whether it sets the gauge at all.
    explicit RecordingGauge(int value = 50) : m_value(value) {}

    int MinValue() const override { return 0; }
    int MaxValue() const override { return m_max; }
    void SetMaxValue(int value) override {
        m_max = value;
        if (m_value > m_max) m_value = m_max;
        repainted();
    }
    int Value() const override { return m_value; }
    void SetValue(int value) override {
        int clamped = value > m_max ? m_max : value < 0 ? 0 : value;
        if (clamped == m_value) return;
        m_value = clamped;
        repainted();
    }

    // For a run that is timed: the count alone costs no allocation.
    void keepHistory(bool keep) { m_keepHistory = keep; }

    long repaints = 0;
    std::vector<std::string> history;

private:
    void repainted() {
        ++repaints;
        if (m_keepHistory) history.push_back(std::to_string(m_value) + "/" + std::to_string(m_max));
    }

    int m_max = 100;
    int m_value;
    bool m_keepHistory = true;
};

}  // namespace stand_in
