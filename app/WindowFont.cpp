/*
 * Registers the font held in the application's resources and builds window fonts that name it
 * second.
 */
#include "app/WindowFont.h"

#include <QFile>
#include <QFontDatabase>

namespace app {

QString windowHanFamily() { return QStringLiteral(QUORLAN_WINDOW_FONT_FAMILY); }

QString windowFontResource() { return QStringLiteral(":/skin/window-han.ttf"); }

void registerWindowFont() {
    if (QFile::exists(windowFontResource()))
        QFontDatabase::addApplicationFont(windowFontResource());
}

QFont windowFont(const QString& family, int pixelSize) {
    QFont font;
    // Order matters: Qt takes a glyph from the second family only where the first lacks it.
    font.setFamilies({family, windowHanFamily()});
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace app
