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
        ++repaints;
    }
    int Value() const override { return m_value; }
    void SetValue(int value) override {
        int clamped = value > m_max ? m_max : value < 0 ? 0 : value;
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
    std::vector<std::string> notices;
    std::vector<std::string> warnings;
    CountingGauge gauge;

    std::string OldCode() const override { return oldCode; }
    void SetOldCode(const std::string& text) override { oldCode = text; }
    std::string NewCode() const override { return newCode; }
    void SetNewCode(const std::string& text) override { newCode = text; }
    void SetVendorName(const std::string& text) override { vendorName = text; }
    std::string MergePasswordText() const override { return password; }
    bool MergeTicked() const override { return merge; }
    bool AccountAttributionTicked() const override { return accountAttribution; }
    bool CenterVendorTicked() const override { return centerVendor; }
    void FocusOldCode() override {}
    vendor_code::Gauge& ProgressGauge() override { return gauge; }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    void ShowPlainWarning(const std::string& text) override { warnings.push_back(text); }
};

}  // namespace bench
