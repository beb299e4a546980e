#pragma once

#include <QFont>
#include <QString>

namespace app {

// The family of the small font the build cuts out of the system's CJK font:
// just the glyphs of the window's captions and of the tool's messages. Every
// font of the window names it after its own family, so those captions never
// need the whole system font; any other character falls back to the system's
// fonts as before.
QString windowHanFamily();

// Makes the font known to the application; without it (a build that could
// not cut it) the system's fonts draw everything.
void registerWindowFont();

// `family` at `pixelSize`, with the window's own glyphs behind it; a family the system does
// not have gives way to the window's font, as Qt would have it, without Qt's search for it.
QFont windowFont(const QString& family, int pixelSize);

// Where the build put the font, for checks of what it holds.
QString windowFontResource();

}  // namespace app
