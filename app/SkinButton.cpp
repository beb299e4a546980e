#include "SkinButton.h"

#include "FocusOnPress.h"

namespace app {

SkinButton::SkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setProperty("skin", QStringLiteral("button"));
    // Enter presses the button that has the focus, in a dialog or not.
    setAutoDefault(true);
    FocusOnPress::install(this);
}

}  // namespace app
