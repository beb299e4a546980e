#pragma once

#include <QPushButton>

namespace app {

// A skinned push button: pressed by a click, or by Enter or Space while it has
// the focus. It is never a window's default or cancel button.
class SkinButton : public QPushButton {
    Q_OBJECT

public:
    explicit SkinButton(const QString& text, QWidget* parent = nullptr);
};

}  // namespace app
