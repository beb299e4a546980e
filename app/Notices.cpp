/*
 * Sends both kinds of warning through showMessageBox with one shared caption, so neither opens a
 * dialog directly.
 */
#include "app/Notices.h"

#include "app/MessageBoxes.h"

namespace app {

namespace {

const QString kCaption = QStringLiteral("Warning");

}  // namespace

void ShowNotice(SkinMessage& message, const QString& text) {
    showMessageBox(DialogKind::Notice, kCaption, text, &message);
}

void ShowPlainWarning(const QString& text) {
    showMessageBox(DialogKind::PlainWarning, kCaption, text);
}

}  // namespace app
