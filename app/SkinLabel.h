#pragma once

#include <QColor>
#include <QLabel>

#include "app/SkinData.h"

namespace app {

// A caption in a raised box of fixed size; it never takes the focus.
class SkinLabel : public QLabel, public SkinnedControl {
    Q_OBJECT

public:
    explicit SkinLabel(const QString& text, QWidget* parent = nullptr);

    void applySkin(const SkinPart& part) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background{0xe1, 0xe7, 0xed};
    QColor m_light{Qt::white};
    QColor m_shadow{0x97, 0xa5, 0xb4};
};

}  // namespace app
