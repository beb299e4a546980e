#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace app {

// The application's style: the platform's, except that the skinned check
// boxes show the skin's own tick pictures, at the skin's size and spacing,
// and mark their focus themselves, and a password box shows "*" for each
// character, as the tool's operators know it.
class SkinStyle : public QProxyStyle {
    Q_OBJECT

public:
    SkinStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    QPixmap m_checked;
    QPixmap m_unchecked;
};

// One of the skin's PNG pictures by name ("close", "check-on", ...); a null
// picture when it cannot be read.
QPixmap skinPicture(const QString& name);

}  // namespace app
