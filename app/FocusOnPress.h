#pragma once

#include <QObject>

class QAbstractButton;

namespace app {

// Gives a button or check box the focus when the left mouse button goes down
// on it, before it does anything else. The exit handler of the control that
// loses the focus runs inside that change; when the focus has not arrived
// once the change is over (the handler sent it back, or failed), the press
// is dropped: no button goes down, no click follows, no box changes. The
// next press starts afresh.
class FocusOnPress : public QObject {
    Q_OBJECT

public:
    // The filter belongs to the button from then on.
    static void install(QAbstractButton* button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusOnPress(QAbstractButton* button);
};

}  // namespace app
