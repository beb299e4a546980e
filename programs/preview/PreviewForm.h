#pragma once

#include <string>
#include <vector>

#include "vendor_code/VendorCodeForm.h"

namespace preview {

// The window as the command line fills it in: the codes and the ticks are
// fixed, and what the window would show (its notices, the text it would
// clear) is kept for the report instead.
class PreviewForm final : public vendor_code::VendorCodeForm {
public:
    struct Ticks {
        bool merge = false;
        bool accountAttribution = false;
        bool centerVendor = false;
    };
    PreviewForm(std::string oldCode, std::string newCode, Ticks ticks, vendor_code::Gauge& gauge)
        : m_oldCode(std::move(oldCode)),
          m_newCode(std::move(newCode)),
          m_ticks(ticks),
          m_gauge(gauge) {}

    std::string oldCodeText() const override { return m_oldCode; }
    void setOldCodeText(const std::string& text) override { m_oldCode = text; }
    std::string newCodeText() const override { return m_newCode; }
    void setNewCodeText(const std::string& text) override { m_newCode = text; }
    void setVendorName(const std::string& text) override { m_vendorName = text; }
    // Never asked: a preview decides the mode without the password.
    std::string mergePasswordText() const override { return {}; }
    bool mergeTicked() const override { return m_ticks.merge; }
    bool accountAttributionTicked() const override { return m_ticks.accountAttribution; }
    bool centerVendorTicked() const override { return m_ticks.centerVendor; }
    void focusOldCode() override {}
    vendor_code::Gauge& progressGauge() override { return m_gauge; }

    void ShowNotice(const std::string& text) override { m_notices.push_back(text); }
    void ShowPlainWarning(const std::string& text) override { m_notices.push_back(text); }

    const std::vector<std::string>& notices() const { return m_notices; }
    const std::string& vendorName() const { return m_vendorName; }

private:
    std::string m_oldCode;
    std::string m_newCode;
    Ticks m_ticks;
    vendor_code::Gauge& m_gauge;
    std::string m_vendorName;
    std::vector<std::string> m_notices;
};

}  // namespace preview
