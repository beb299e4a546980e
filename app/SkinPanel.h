#pragma once

#include <QColor>
#include <QFrame>
#include <QPointer>

#include "app/SkinData.h"

namespace app {

// A band of the window: a raised one-pixel bevel, no caption. Its children
// keep their offsets from its top-left corner, except the one aligned to its
// bottom, which follows the bottom edge and spans the inner width.
class SkinPanel : public QFrame, public SkinnedControl {
    Q_OBJECT

public:
    static constexpr int kBevel = 1;

    explicit SkinPanel(QWidget* parent = nullptr);

    void alignToBottom(QWidget* child);
    void applySkin(const SkinPart& part) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBottomChild();

    QPointer<QWidget> m_bottomChild;
    QColor m_background{0xee, 0xf1, 0xf4};
    QColor m_light{Qt::white};
    QColor m_shadow{0xa7, 0xb3, 0xbf};
};

// A raised one-pixel bevel around `rect`: light on the top and left edges,
// shadow on the bottom and right.
void drawRaisedBevel(QPainter& painter, const QRect& rect, const QColor& light,
                     const QColor& shadow);

}  // namespace app
