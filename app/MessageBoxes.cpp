#include "app/MessageBoxes.h"

#include "app/SkinMessage.h"
#include "app/StandardBox.h"
#include "app/TerminationWatch.h"

namespace app {

void showMessageBox(DialogKind kind, const QString& caption, const QString& text,
                    SkinMessage* notice) {
    if (answeredWithoutDialog({kind, caption, text})) return;
    switch (kind) {
        case DialogKind::Notice:
            notice->showWarning(text);
            break;
        case DialogKind::PlainWarning:
            execStandardBox(QMessageBox::Warning, caption, text);
            break;
        case DialogKind::ErrorBox:
        case DialogKind::FatalError:
            execStandardBox(QMessageBox::Critical, caption, text);
            break;
    }
    // A start-up failure has no window to end under it.
    if (kind != DialogKind::FatalError) tellIfClosedByTheEnd(text);
}

}  // namespace app
