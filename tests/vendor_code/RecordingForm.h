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

    std::string OldCode() const override { return oldCode; }
    void SetOldCode(const std::string& text) override { oldCode = text; }
    std::string NewCode() const override { return newCode; }
    void SetNewCode(const std::string& text) override { newCode = text; }
    void SetVendorName(const std::string& text) override { vendorName = text; }
    std::string MergePasswordText() const override { return password; }
    bool MergeTicked() const override { return merge; }
    bool AccountAttributionTicked() const override { return accountAttribution; }
    bool CenterVendorTicked() const override { return centerVendor; }
    void FocusOldCode() override { ++focusMoves; }
    vendor_code::Gauge& ProgressGauge() override { return gauge; }
    void ShowNotice(const std::string& text) override {
        notices.push_back(text);
        if (whileNoticeShows) whileNoticeShows(*this);
    }
    void ShowPlainWarning(const std::string& text) override { warnings.push_back(text); }
};

}  // namespace testing_support
