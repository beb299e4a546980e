#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vendor_code/VendorCodeForm.h"
#include "vendor_code/stand_in/RecordingGauge.h"

namespace stand_in {

// The window as the maintenance logic sees it, filled in as an operator would, keeping what it
// was shown.
class RecordingForm : public vendor_code::VendorCodeForm {
public:
    std::string oldCode, newCode, vendorName, password;
    bool merge = false, accountAttribution = false, centerVendor = false;
    int focusMoves = 0;
    std::vector<std::string> notices;   // ShowNotice texts
    std::vector<std::string> warnings;  // ShowPlainWarning texts
    RecordingGauge gauge;
    // Where the progress goes instead of `gauge`, when set: the preview shows it on the terminal.
    vendor_code::Gauge* progressShownOn = nullptr;
    std::vector<std::string> questions;  // askYesNo texts
    std::vector<std::string> passwordPrompts;
    // The answers to askYesNo and askPassword, taken in turn; 否 and cancel when they run out.
    std::vector<bool> yesNoAnswers;
    std::vector<std::optional<std::string>> passwordAnswers;
    // Runs while a notice is up, as the operator could act before closing it.
    std::function<void(RecordingForm&)> whileNoticeShows;
    // Runs while a question is up: others go on working however long the operator takes.
    std::function<void(RecordingForm&)> whileQuestionShows;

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
    vendor_code::Gauge& progressGauge() override {
        return progressShownOn ? *progressShownOn : gauge;
    }
    void ShowNotice(const std::string& text) override {
        notices.push_back(text);
        if (whileNoticeShows) whileNoticeShows(*this);
    }
    void ShowPlainWarning(const std::string& text) override { warnings.push_back(text); }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        if (whileQuestionShows) whileQuestionShows(*this);
        if (yesNoAnswers.empty()) return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.erase(yesNoAnswers.begin());
        return answer;
    }
    std::optional<std::string> askPassword(const std::string& text) override {
        passwordPrompts.push_back(text);
        if (passwordAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = passwordAnswers.front();
        passwordAnswers.erase(passwordAnswers.begin());
        return answer;
    }
};

}  // namespace stand_in
