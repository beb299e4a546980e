#include "app/Notices.h"

#include "app/SkinMessage.h"
#include "app/StandardBox.h"
#include "app/TerminationWatch.h"
#include "app/TestHooks.h"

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
