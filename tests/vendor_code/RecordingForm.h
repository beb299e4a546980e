#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "VendorCodeForm.h"

namespace testing_support {

// The gauge's rules, with every state it went through recorded as
// "value/max", so a test can read a whole run's progress.
class RecordingGauge : public vendor_code::Gauge {
public:
    int MinValue() const override { return 0; }
    int MaxValue() const override { return m_max; }
    void SetMaxValue(int value) override {
        m_max = value;
        if (m_value > m_max) m_value = m_max;
        record();
    }
    int Value() const override { return m_value; }
    void SetValue(int value) override {
        int clamped = value > m_max ? m_max : value < 0 ? 0 : value;
        if (clamped == m_value) return;
        m_value = clamped;
        record();
    }
    std::vector<std::string> history;

private:
    void record() { history.push_back(std::to_string(m_value) + "/" + std::to_string(m_max)); }
    int m_max = 100;
    int m_value = 50;
};

// The window as the maintenance logic sees it, with what it was shown.
class RecordingForm : public vendor_code::VendorCodeForm {
public:
    std::string oldCode, newCode, vendorName, password;
    bool merge = false, accountAttribution = false, centerVendor = false;
    int focusMoves = 0;
    std::vector<std::string> notices;   // ShowNotice texts
    std::vector<std::string> warnings;  // ShowPlainWarning texts
    RecordingGauge gauge;
    // Runs while a notice is up, as the operator could act before closing it.
    std::function<void(RecordingForm&)> whileNoticeShows;

    std::string oldCodeText() const override { return oldCode; }
    void setOldCodeText(const std::string& text) override { oldCode = text; }
    std::string newCodeText() const override { return newCode; }
    void setNewCodeText(const std::string& text) override { newCode = text; }
    void setVendorName(const std::string& text) override { vendorName = text; }
    std::string mergePasswordText() const override { return password; }
    bool mergeTicked() const override { return merge; }
    bool accountAttributionTicked() const override { return accountAttribution; }
    bool centerVendorTicked() const override { return centerVendor; }
    void focusOldCode() override { ++focusMoves; }
    vendor_code::Gauge& progressGauge() override { return gauge; }
    void ShowNotice(const std::string& text) override {
        notices.push_back(text);
        if (whileNoticeShows) whileNoticeShows(*this);
    }
    void ShowPlainWarning(const std::string& text) override { warnings.push_back(text); }
};

}  // namespace testing_support
