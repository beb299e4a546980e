#pragma once

#include <QColor>
#include <QPushButton>

#include "app/SkinData.h"

namespace app {

// A skinned push button: pressed by a click, or by Enter or Space while it has
// the focus. It is never a window's default or cancel button.
class SkinButton : public QPushButton, public SkinnedControl {
    Q_OBJECT

public:
    explicit SkinButton(const QString& text, QWidget* parent = nullptr);

    void applySkin(const SkinPart& part) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_top{0xfd, 0xfe, 0xfe};
    QColor m_bottom{0xe1, 0xe7, 0xee};
    QColor m_hoverTop{Qt::white};
    QColor m_hoverBottom{0xea, 0xf0, 0xf6};
    QColor m_pressed{0xd3, 0xdc, 0xe6};
    QColor m_border{0x87, 0x97, 0xa8};
    QColor m_focusBorder{0x3f, 0x7c, 0xbf};
};

}  // namespace app
