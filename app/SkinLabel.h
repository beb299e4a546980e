#pragma once

#include <QLabel>

namespace app {

// A caption in a raised box of fixed size; it never takes the focus.
class SkinLabel : public QLabel {
    Q_OBJECT

public:
    explicit SkinLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace app
