#pragma once

#include <QColor>
#include <QLineEdit>

#include "app/SkinData.h"

namespace app {

// A skinned edit box without a length limit. It reports an exit when the
// focus moves from it to another control of its own window, and only then:
// another application's window or a dialog taking the focus is no exit.
class SkinEdit : public QLineEdit, public SkinnedControl {
    Q_OBJECT

public:
    explicit SkinEdit(QWidget* parent = nullptr);

    void applySkin(const SkinPart& part) override;
    // Puts text in the box for the operator to read: shown from its first
    // character, with the caret there. setText() leaves the caret at the end,
    // which scrolls a long text (a name padded to its column) to its blanks.
    void showText(const QString& text);

signals:
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background{Qt::white};
    QColor m_border{0x97, 0xa5, 0xb4};
    QColor m_focusBorder{0x3f, 0x7c, 0xbf};
};

}  // namespace app
