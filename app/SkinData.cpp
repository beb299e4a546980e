/*
 * Turns the stored skin description into colours and fonts and hands them to widgets. The
 * constructor parses the description once. After that, applyTo() walks a widget tree, and part()
 * builds a SkinPart from the section named by each widget's "skin" property. Controls that paint
 * themselves get it through applySkin(); the others get palette colours from applyPlain().
 */
#include "app/SkinData.h"

#include <QPalette>
#include <QWidget>
#include <utility>

#include "app/CompressedStoredSkin.h"
#include "app/SkinStyle.h"
#include "app/WindowFont.h"
#include "db/AsciiText.h"

namespace app {

namespace {

constexpr int kDefaultFontHeight = 14;

// Parts that nothing but their colours set apart: a background and a text colour.
void applyPlain(QWidget& widget, const SkinPart& part) {
    const QColor background = part.color("Background");
    // A top-level window fills its background anyway; a child only when asked.
    if (background.isValid() && !widget.isWindow()) widget.setAutoFillBackground(true);
    setPaletteColors(widget,
                     {{QPalette::Window, background}, {QPalette::WindowText, part.color("Color")}});
}

}  // namespace

void setPaletteColors(QWidget& widget,
                      std::initializer_list<std::pair<QPalette::ColorRole, QColor>> colors) {
    // Changes a copy of the widget's palette and sets it once, so roles not listed keep their
    // colours.
    QPalette palette = widget.palette();
    for (const auto& [role, color] : colors)
        if (color.isValid()) palette.setColor(role, color);
    widget.setPalette(palette);
}

SkinPart::SkinPart(std::map<std::string, QColor> colors, std::optional<QFont> font)
    : m_colors(std::move(colors)), m_font(std::move(font)) {}

QColor SkinPart::color(const char* key, const QColor& fallback) const {
    // part() stores its keys in lower case, so the lookup must lower them too.
    const auto found = m_colors.find(db::toLowerAscii(key));
    return found != m_colors.end() ? found->second : fallback;
}

SkinData::SkinData(const CompressedStoredSkin& stored, QObject* parent)
    : QObject(parent), m_description(db::IniFile::parse(stored.description().toStdString())) {}

SkinPart SkinData::part(const QString& name) const {
    const std::string section = name.toStdString();
    std::map<std::string, QColor> colors;
    std::optional<std::string> family;
    int height = kDefaultFontHeight;
    for (const auto& [key, value] : m_description.section(section)) {
        if (db::equalsIgnoreCase(key, "Font")) {
            family = value;
        } else if (db::equalsIgnoreCase(key, "FontHeight")) {
            bool ok = false;
            const int pixels = QString::fromStdString(value).toInt(&ok);
            // Zero, a negative number or unreadable text leaves the height as it was, 14 by
            // default.
            if (ok && pixels > 0) height = pixels;
        } else {
            const QColor color(QString::fromStdString(value));
            // Unreadable colours are left out, so color() gives the caller's fallback. Of two keys
            // differing only in case, emplace() keeps the first.
            if (color.isValid()) colors.emplace(db::toLowerAscii(key), color);
        }
    }
    std::optional<QFont> font;
    // A FontHeight without a Font makes no font, and applyTo() then leaves the widget's own in
    // place.
    if (family) font = windowFont(QString::fromStdString(*family), height);
    return SkinPart(std::move(colors), std::move(font));
}

void SkinData::applyTo(QWidget& widget) const {
    QList<QWidget*> widgets = widget.findChildren<QWidget*>();
    // findChildren() doesn't return the widget itself.
    widgets.prepend(&widget);
    for (QWidget* each : widgets) {
        const QString name = each->property("skin").toString();
        if (name.isEmpty()) continue;
        const SkinPart skinPart = part(name);
        if (skinPart.font()) each->setFont(*skinPart.font());
        if (auto* control = dynamic_cast<SkinnedControl*>(each))
            control->applySkin(skinPart);
        else
            applyPlain(*each, skinPart);
    }
}

QIcon SkinData::picture(const QString& name) const { return QIcon(skinPicture(name)); }

}  // namespace app
