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
    // Qt passes over a family the system lacks for the next one in the list, the window's own
    // font, but only after asking fontconfig for that family's substitutes, a list it then never
    // uses; for the window's two such families that search took some 0.7 ms of a 14 ms start-up.
    // Naming the window's font in their place draws the same glyphs: it stays second as well, so
    // that the fallbacks behind it are the very ones Qt gives a family it did not find (alone, it
    // would be taken for a fixed-pitch font and fall back to monospace). Without the window font
    // the system's substitutes for the family are what draws, so the family stays.
    const bool substitute = QFontDatabase::styles(family).isEmpty() &&
                            !QFontDatabase::styles(windowHanFamily()).isEmpty();
    font.setFamilies({substitute ? windowHanFamily() : family, windowHanFamily()});
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace app
