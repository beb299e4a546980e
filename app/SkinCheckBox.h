#pragma once

#include <QCheckBox>
#include <QColor>

#include "app/SkinData.h"

namespace app {

// A skinned two-state check box; its tick changes when the left mouse button
// or the Space key is released. The tick pictures are the application style's
// (SkinStyle); the box draws its own focus border.
class SkinCheckBox : public QCheckBox, public SkinnedControl {
    Q_OBJECT

public:
    explicit SkinCheckBox(const QString& text, QWidget* parent = nullptr);

    void applySkin(const SkinPart& part) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_focusBorder{0x3f, 0x7c, 0xbf};
};

}  // namespace app
