#pragma once

#include <QCheckBox>

namespace app {

// A skinned two-state check box; its tick changes when the left mouse button
// or the Space key is released.
class SkinCheckBox : public QCheckBox {
    Q_OBJECT

public:
    explicit SkinCheckBox(const QString& text, QWidget* parent = nullptr);
};

}  // namespace app
