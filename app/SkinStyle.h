#pragma once

#include <QPixmap>
#include <QProxyStyle>

namespace app {

// The application's style: the platform's, except that the skinned check
// boxes show the skin's own tick pictures. They are drawn here rather than
// named in the style sheet, because a picture named there is read by format
// detection, which loads every image plugin the system has; that alone made
// the start of the tool a tenth slower.
class SkinStyle : public QProxyStyle {
    Q_OBJECT

public:
    SkinStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    QPixmap m_checked;
    QPixmap m_unchecked;
};

// One of the skin's PNG pictures by name ("close", "check-on", ...); a null
// picture when it cannot be read.
QPixmap skinPicture(const QString& name);

}  // namespace app
