/*
 * Stands in for the window of the vendor code update, so the procedure can run with no screen.
 * Plain public fields take the place of the input boxes and ticks, and the overrides read and
 * write those same fields. A code text set through the interface therefore replaces the one filled
 * in before. Messages pile up in order and the gauge keeps a repaint count, both readable after
 * the run.
 */
#pragma once

#include <string>
#include <vector>

#include "VendorCodeForm.h"

namespace bench {

// The gauge's rules without a screen: the benchmark measures the database work, and counts
// how often the gauge would have been repainted.
class CountingGauge final : public vendor_code::Gauge {
public:
    int MinValue() const override { return 0; }
    int MaxValue() const override { return m_max; }
    void SetMaxValue(int value) override {
        m_max = value;
        if (m_value > m_max) m_value = m_max;
        // Counted even when the maximum stays the same, unlike an unchanged value in SetValue.
        ++repaints;
    }
    int Value() const override { return m_value; }
    void SetValue(int value) override {
        int clamped = value > m_max ? m_max : value < 0 ? 0 : value;
        // Compared after clamping: at 100 of 100, setting 130 becomes 100 again and adds no
        // repaint.
        if (clamped == m_value) return;
        m_value = clamped;
        ++repaints;
    }
    long repaints = 0;

private:
    int m_max = 100;
    int m_value = 0;
};

// The window, filled in as an operator would and keeping what it was shown.
class BenchForm final : public vendor_code::VendorCodeForm {
public:
    std::string oldCode, newCode, vendorName, password;
    bool merge = false, accountAttribution = true, centerVendor = true;
    // Nothing here empties these lists, so a reused form keeps earlier messages.
    std::vector<std::string> notices;
    std::vector<std::string> warnings;
    CountingGauge gauge;

    std::string oldCodeText() const override { return oldCode; }
    void setOldCodeText(const std::string& text) override { oldCode = text; }
    std::string newCodeText() const override { return newCode; }
    void setNewCodeText(const std::string& text) override { newCode = text; }
    void setVendorName(const std::string& text) override { vendorName = text; }
    std::string mergePasswordText() const override { return password; }
    bool mergeTicked() const override { return merge; }
    bool accountAttributionTicked() const override { return accountAttribution; }
    bool centerVendorTicked() const override { return centerVendor; }
    void focusOldCode() override {}
    vendor_code::Gauge& progressGauge() override { return gauge; }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void ShowPlainWarning(const std::string& text) override { warnings.push_back(text); }
};

}  // namespace bench
