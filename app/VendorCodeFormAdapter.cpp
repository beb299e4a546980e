#include "app/VendorCodeFormAdapter.h"

#include <QCheckBox>
#include <QLineEdit>

#include "app/FrmQuorlan.h"
#include "app/MessageBoxes.h"
#include "app/Notices.h"
#include "app/SkinCheckBox.h"
#include "app/SkinEdit.h"
#include "app/SkinGauge.h"

namespace app {

namespace {

// Qt writes half of a surrogate pair (a clipboard can hold one) as "?", and "A?" is a code like
// any other. Written as the code point it is, it is refused at the code page as any character the
// code page cannot hold.
std::string utf8(const QString& text) {
    if (text.isValidUtf16()) return text.toStdString();
    std::string out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            out += text.mid(i, 2).toStdString();
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            out += static_cast<char>(0xE0 | (unit >> 12));
            out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += QString(text[i]).toStdString();
        }
    }
    return out;
}
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The window's own caption: the questions are the tool's, not warnings.
const QString kQuestionCaption = QStringLiteral("廠商代碼更新");

}  // namespace

std::string VendorCodeFormAdapter::oldCodeText() const { return utf8(m_form.bsSkinEdit1->text()); }

void VendorCodeFormAdapter::setOldCodeText(const std::string& text) {
    m_form.bsSkinEdit1->showText(fromUtf8(text));
}

std::string VendorCodeFormAdapter::newCodeText() const { return utf8(m_form.bsSkinEdit2->text()); }

void VendorCodeFormAdapter::setNewCodeText(const std::string& text) {
    m_form.bsSkinEdit2->showText(fromUtf8(text));
}

void VendorCodeFormAdapter::setVendorName(const std::string& text) {
    m_form.bsSkinEdit3->showText(fromUtf8(text));
}

std::string VendorCodeFormAdapter::mergePasswordText() const { return utf8(m_form.Edit1->text()); }

bool VendorCodeFormAdapter::mergeTicked() const { return m_form.CheckBox1->isChecked(); }

bool VendorCodeFormAdapter::accountAttributionTicked() const {
    return m_form.bsSkinCheckRadioBox1->isChecked();
}

bool VendorCodeFormAdapter::centerVendorTicked() const {
    return m_form.bsSkinCheckRadioBox2->isChecked();
}

void VendorCodeFormAdapter::focusOldCode() { m_form.bsSkinEdit1->setFocus(Qt::OtherFocusReason); }

// The widget itself serves as the Gauge, so the caller drives it directly; the reference is good
// only while the window's widget exists.
vendor_code::Gauge& VendorCodeFormAdapter::progressGauge() { return *m_form.bsSkinGauge1; }

void VendorCodeFormAdapter::ShowNotice(const std::string& text) {
    // The qualifier is needed: a plain ShowNotice would find this one-parameter member first,
    // which hides the free function of the same name.
    app::ShowNotice(*m_form.bsSkinMessage1, fromUtf8(text));
}

void VendorCodeFormAdapter::ShowPlainWarning(const std::string& text) {
    app::ShowPlainWarning(fromUtf8(text));
}

}  // namespace app

namespace app {

bool VendorCodeFormAdapter::askYesNo(const std::string& text) {
    return askQuestion(kQuestionCaption, fromUtf8(text));
}

std::optional<std::string> VendorCodeFormAdapter::askPassword(const std::string& text) {
    const std::optional<QString> typed = app::askPassword(kQuestionCaption, fromUtf8(text));
    // Absent stays absent, so the caller can tell it from an empty string that was typed.
    if (!typed) return std::nullopt;
    return utf8(*typed);
}

}  // namespace app
