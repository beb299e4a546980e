#pragma once

#include "VendorCodeForm.h"

namespace app {

class TFormQuorlan;

// The window as the vendor-code maintenance sees it. Texts cross as UTF-8.
class VendorCodeFormAdapter : public vendor_code::VendorCodeForm {
public:
    explicit VendorCodeFormAdapter(TFormQuorlan& form) : m_form(form) {}

    std::string OldCode() const override;
    void SetOldCode(const std::string& text) override;
    std::string NewCode() const override;
    void SetNewCode(const std::string& text) override;
    void SetVendorName(const std::string& text) override;
    std::string MergePasswordText() const override;
    bool MergeTicked() const override;
    bool AccountAttributionTicked() const override;
    bool CenterVendorTicked() const override;
    void FocusOldCode() override;
    vendor_code::Gauge& ProgressGauge() override;
    void ShowNotice(const std::string& text) override;
    void ShowPlainWarning(const std::string& text) override;

private:
    TFormQuorlan& m_form;
};

}  // namespace app
