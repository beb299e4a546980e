#include "Notices.h"

#include "SkinMessage.h"
#include "StandardBox.h"
#include "TerminationWatch.h"
#include "TestHooks.h"

namespace app {

namespace {

const QString kCaption = QStringLiteral("Warning");

}  // namespace

void ShowNotice(SkinMessage& message, const QString& text) {
    if (answeredWithoutDialog({DialogKind::Notice, kCaption, text})) return;
    message.showWarning(text);
    tellIfClosedByTheEnd(text);
}

void ShowPlainWarning(const QString& text) {
    if (answeredWithoutDialog({DialogKind::PlainWarning, kCaption, text})) return;
    execStandardBox(QMessageBox::Warning, kCaption, text);
    tellIfClosedByTheEnd(text);
}

}  // namespace app
