#include "SkinLabel.h"

namespace app {

SkinLabel::SkinLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setProperty("skin", QStringLiteral("label"));
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::NoFocus);
}

}  // namespace app
