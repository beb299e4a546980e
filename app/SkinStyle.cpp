#include "app/SkinStyle.h"

#include <png.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>
#include <cstddef>
#include <utility>

namespace app {

QPixmap skinPicture(const QString& name) {
    // Decoded by libpng itself rather than through Qt's image reader: the
    // reader first surveys every image plugin on the system, and that survey
    // alone cost the window's start more than all its pictures.
    QFile file(QStringLiteral(":/skin/%1.png").arg(name));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.constData(),
                                         static_cast<std::size_t>(bytes.size())) == 0)
        return {};
    png.format = PNG_FORMAT_RGBA;
    QImage picture(static_cast<int>(png.width), static_cast<int>(png.height),
                   QImage::Format_RGBA8888);
    if (picture.isNull() ||
        png_image_finish_read(&png, nullptr, picture.bits(),
                              static_cast<png_int_32>(picture.bytesPerLine()), nullptr) == 0) {
        png_image_free(&png);
        return {};
    }
    return QPixmap::fromImage(std::move(picture));
}

SkinStyle::SkinStyle()
    : m_checked(skinPicture(QStringLiteral("check-on"))),
      m_unchecked(skinPicture(QStringLiteral("check-off"))) {}

namespace {

// Only the skinned check boxes; a standard one keeps the platform's look.
bool skinnedCheckBox(const QWidget* widget) {
    return widget != nullptr && widget->property("skin").toString() == QLatin1String("checkbox");
}

}  // namespace

int SkinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                           const QWidget* widget) const {
    if (skinnedCheckBox(widget)) {
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return 14;
        if (metric == PM_CheckBoxLabelSpacing) return 3;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int SkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                         QStyleHintReturn* returnData) const {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void SkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                              QPainter* painter, const QWidget* widget) const {
    const bool skinned = skinnedCheckBox(widget);
    // The skinned check box draws its focus border itself.
    if (element == PE_FrameFocusRect && skinned) return;
    const QPixmap& picture = option->state & State_On ? m_checked : m_unchecked;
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
