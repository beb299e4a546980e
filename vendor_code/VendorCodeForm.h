#pragma once

#include <exception>
#include <string>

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

    virtual std::string OldCode() const = 0;  // the old code box
    virtual void SetOldCode(const std::string& text) = 0;
    virtual std::string NewCode() const = 0;  // the new code box
    virtual void SetNewCode(const std::string& text) = 0;
    virtual void SetVendorName(const std::string& text) = 0;  // the name box
    virtual std::string MergePasswordText() const = 0;        // the password box
    virtual bool MergeTicked() const = 0;
    virtual bool AccountAttributionTicked() const = 0;
    virtual bool CenterVendorTicked() const = 0;
    // Moves the input focus back into the old code box.
    virtual void FocusOldCode() = 0;
    virtual Gauge& ProgressGauge() = 0;

    // The skinned warning notice with one OK button; returns once closed.
    virtual void ShowNotice(const std::string& text) = 0;
    // The standard warning dialog with one OK button; returns once closed.
    virtual void ShowPlainWarning(const std::string& text) = 0;
};

// Ends the current event handler without any message: the event loop
// catches it and shows nothing, and nothing done before is undone.
class ESilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return ""; }
};

[[noreturn]] inline void AbortSilently() { throw ESilentAbort(); }

}  // namespace vendor_code
