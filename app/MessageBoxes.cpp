/*
 * Offers each message, question and password request to answeredWithoutDialog first and opens a
 * box only if that declines. Once a box has closed, its text goes to tellIfClosedByTheEnd, except
 * for fatal errors. A question or password box that closes while the process is ending counts as
 * refused or cancelled.
 */
#include "app/MessageBoxes.h"

#include "app/SkinMessage.h"
#include "app/StandardBox.h"
#include "app/TerminationWatch.h"
#include "db/Termination.h"

namespace app {

void showMessageBox(DialogKind kind, const QString& caption, const QString& text,
                    SkinMessage* notice) {
    DialogRequest request{kind, caption, text, false, std::nullopt};
    if (answeredWithoutDialog(request)) return;
    switch (kind) {
        case DialogKind::Notice:
            // The one kind that uses `notice`, so its caller must pass an object and not rely on
            // the null default.
            notice->showWarning(text);
            break;
        case DialogKind::PlainWarning:
            execStandardBox(QMessageBox::Warning, caption, text);
            break;
        case DialogKind::ErrorBox:
        case DialogKind::FatalError:
            execStandardBox(QMessageBox::Critical, caption, text);
            break;
        case DialogKind::Question:
        case DialogKind::Password:
            break;  // they have answers: askQuestion and askPassword
    }
    // A start-up failure has no window to end under it.
    if (kind != DialogKind::FatalError) tellIfClosedByTheEnd(text);
}

}  // namespace app

namespace app {

bool askQuestion(const QString& caption, const QString& text) {
    // The request starts out as no, which stands unless something sets another answer.
    DialogRequest request{DialogKind::Question, caption, text, false, std::nullopt};
    if (answeredWithoutDialog(request)) return request.yes;
    const bool yes = execQuestionBox(caption, text);
    tellIfClosedByTheEnd(text);
    // The end may be requested while the box is open, so even a yes is dropped then and starts no
    // new work.
    return yes && !db::terminationRequested();
}

std::optional<QString> askPassword(const QString& caption, const QString& text) {
    DialogRequest request{DialogKind::Password, caption, text, false, std::nullopt};
    if (answeredWithoutDialog(request)) return request.typed;
    std::optional<QString> typed = execPasswordBox(caption, text);
    tellIfClosedByTheEnd(text);
    if (db::terminationRequested()) return std::nullopt;
    return typed;
}

}  // namespace app
