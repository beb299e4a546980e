#include "SkinCheckBox.h"

#include "FocusOnPress.h"

namespace app {

SkinCheckBox::SkinCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setProperty("skin", QStringLiteral("checkbox"));
    FocusOnPress::install(this);
}

}  // namespace app
