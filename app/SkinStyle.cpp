#include "SkinStyle.h"

#include <QImageReader>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace app {

QPixmap skinPicture(const QString& name) {
    QImageReader reader(QStringLiteral(":/skin/%1.png").arg(name), "png");
    // Left to detect the format, the reader would ask every image plugin
    // first, loading them all (and the JPEG library) for a PNG.
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

SkinStyle::SkinStyle()
    : m_checked(skinPicture(QStringLiteral("check-on"))),
      m_unchecked(skinPicture(QStringLiteral("check-off"))) {}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    const QPixmap& picture = option->state & State_On ? m_checked : m_unchecked;
    // Only the skinned check boxes; a standard one keeps the platform's look.
    const bool skinned =
        widget != nullptr && widget->property("skin").toString() == QLatin1String("checkbox");
    if (element != PE_IndicatorCheckBox || !skinned || picture.isNull()) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Centred in the indicator's box, which the style sheet sizes.
    const QRect box = option->rect;
    const QPoint at(box.x() + (box.width() - picture.width()) / 2,
                    box.y() + (box.height() - picture.height()) / 2);
    painter->drawPixmap(at, picture);
}

}  // namespace app
