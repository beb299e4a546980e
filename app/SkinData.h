#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPalette>
#include <QString>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "db/IniFile.h"

class QWidget;

namespace app {

class CompressedStoredSkin;

// One part of the skin: its colours by name and, for a part that shows text,
// its font.
class SkinPart {
public:
    SkinPart() = default;
    SkinPart(std::map<std::string, QColor> colors, std::optional<QFont> font);

    // The colour named `key`; `fallback` when the part has none (or an unreadable one).
    QColor color(const char* key, const QColor& fallback = QColor()) const;
    const std::optional<QFont>& font() const { return m_font; }

private:
    std::map<std::string, QColor> m_colors;
    std::optional<QFont> m_font;
};

// Sets each palette role of `widget` named beside a colour to that colour; an
// invalid colour (one the part lacks) leaves its role as it was.
void setPaletteColors(QWidget& widget,
                      std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors);

// A control that paints a part of the skin itself.
class SkinnedControl {
public:
    virtual void applySkin(const SkinPart& part) = 0;

protected:
    ~SkinnedControl() = default;
};

// The skin in use, loaded once from its stored form: the frame, every skinned
// control and the notice dialog take their look from it. The look is painted
// by the controls themselves, from colours and fonts handed to them here, not
// through a Qt style sheet: polishing a window of controls with one took a
// sixth of the tool's start.
class SkinData : public QObject {
    Q_OBJECT

public:
    SkinData(const CompressedStoredSkin& stored, QObject* parent = nullptr);

    // The part of that name (the "skin" property of the controls wearing it);
    // an empty part when the skin has none.
    SkinPart part(const QString& name) const;
    // Gives `widget` and every control inside it that names a part of the
    // skin that part's look. Call it once the controls exist.
    void applyTo(QWidget& widget) const;
    // One of the skin's pictures, by name ("close", "rollup", ...).
    QIcon picture(const QString& name) const;

private:
    db::IniFile m_description;
};

}  // namespace app
