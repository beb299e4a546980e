#pragma once

#include <exception>
#include <optional>
#include <string>

#include "db/Termination.h"

namespace vendor_code {

// The progress gauge as the passes drive it: MaxValue to a row count,
// Value to 0, then Value + 1 for each row. The setters clamp and repaint
// at once (the passes never return to the event loop).
class Gauge {
public:
    virtual ~Gauge() = default;
    virtual int MinValue() const = 0;
    virtual int MaxValue() const = 0;
    virtual void SetMaxValue(int value) = 0;
    virtual int Value() const = 0;
    virtual void SetValue(int value) = 0;
};

// What the vendor-code maintenance sees of the main window. Texts are
// UTF-8, exactly as typed: never trimmed, never case-folded.
class VendorCodeForm {
public:
    virtual ~VendorCodeForm() = default;

    virtual std::string oldCodeText() const = 0;  // the old code box
    virtual void setOldCodeText(const std::string& text) = 0;
    virtual std::string newCodeText() const = 0;  // the new code box
    virtual void setNewCodeText(const std::string& text) = 0;
    virtual void setVendorName(const std::string& text) = 0;  // the name box
    virtual std::string mergePasswordText() const = 0;        // the password box
    virtual bool mergeTicked() const = 0;
    virtual bool accountAttributionTicked() const = 0;
    virtual bool centerVendorTicked() const = 0;
    // Moves the input focus back into the old code box.
    virtual void focusOldCode() = 0;
    virtual Gauge& progressGauge() = 0;

    // The skinned warning notice with one OK button; returns once closed.
    virtual void ShowNotice(const std::string& text) = 0;
    // The standard warning dialog with one OK button; returns once closed.
    virtual void ShowPlainWarning(const std::string& text) = 0;
    // A question with 是 and 否; true for 是.
    virtual bool askYesNo(const std::string& text) = 0;
    // A password asked for in a dialog of its own (typed hidden); nothing
    // when the operator cancelled it.
    virtual std::optional<std::string> askPassword(const std::string& text) = 0;
};

// Ends the current event handler without any message: the event loop
// catches it and shows nothing, and nothing done before is undone.
class ESilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

[[noreturn]] inline void AbortSilently() { throw ESilentAbort(); }

// An update that the process's end cut short. The window shows nothing
// more (the tool is going away), but the operator must learn where the
// update stopped to finish it: whoever ends the tool tells it on the way
// out, with the failure that ended the update when one did.
class UpdateCutShort : public db::TerminationRequested {
public:
    UpdateCutShort(std::string whereStopped, std::string failure)
        : m_whereStopped(std::move(whereStopped)), m_failure(std::move(failure)) {}
    const std::string& whereStopped() const { return m_whereStopped; }
    // The failure's own text; empty when the update met only the end.
    const std::string& failure() const { return m_failure; }

private:
    std::string m_whereStopped;
    std::string m_failure;
};

}  // namespace vendor_code
