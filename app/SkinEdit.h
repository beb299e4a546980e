#pragma once

#include <QLineEdit>

namespace app {

// A skinned edit box without a length limit. It reports an exit when the
// focus moves from it to another control of its own window, and only then:
// another application's window or a dialog taking the focus is no exit.
class SkinEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit SkinEdit(QWidget* parent = nullptr);

signals:
    void exited();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace app
