/*
 * Declares the adapter through which the vendor-code maintenance reads and drives the window
 * without knowing its widgets. It keeps no state besides a reference to the window, so its answers
 * are those of the widgets at the moment of the call.
 */
#pragma once

#include "vendor_code/VendorCodeForm.h"

namespace app {

class TFormQuorlan;

// The window as the vendor-code maintenance sees it. Texts cross as UTF-8.
class VendorCodeFormAdapter : public vendor_code::VendorCodeForm {
public:
    explicit VendorCodeFormAdapter(TFormQuorlan& form) : m_form(form) {}

    std::string oldCodeText() const override;
    void setOldCodeText(const std::string& text) override;
    std::string newCodeText() const override;
    void setNewCodeText(const std::string& text) override;
    void setVendorName(const std::string& text) override;
    std::string mergePasswordText() const override;
    bool mergeTicked() const override;
    bool accountAttributionTicked() const override;
    bool centerVendorTicked() const override;
    void focusOldCode() override;
    vendor_code::Gauge& progressGauge() override;
    void ShowNotice(const std::string& text) override;
    void ShowPlainWarning(const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    std::optional<std::string> askPassword(const std::string& text) override;

private:
    // Not owned: the window must outlive the adapter, since every override goes through this
    // reference.
    TFormQuorlan& m_form;
};

}  // namespace app
