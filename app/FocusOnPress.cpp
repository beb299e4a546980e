#include "app/FocusOnPress.h"

#include <QAbstractButton>
#include <QMouseEvent>

#include "app/EventFailures.h"

namespace app {

void FocusOnPress::install(QAbstractButton* button) { new FocusOnPress(button); }

FocusOnPress::FocusOnPress(QAbstractButton* button) : QObject(button) {
    // Without click focus the toolkit leaves the focusing to the filter, which
    // must know whether the focus arrived.
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
}

bool FocusOnPress::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* button = static_cast<QAbstractButton*>(watched);
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || button->hasFocus())
        return false;

    const std::uint64_t failuresBefore = eventFailureCount();
    button->setFocus(Qt::MouseFocusReason);
    // The window's focus child, rather than the application's focus widget:
    // a dialog shown by the exit handler may have left the window waiting to
    // be activated again, and the focus child is where its focus will go.
    const bool arrived = button->window()->focusWidget() == button;
    return !arrived || eventFailureCount() != failuresBefore;
}

}  // namespace app
