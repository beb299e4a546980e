#pragma once

#include <QFrame>
#include <QPointer>

namespace app {

// A band of the window: a raised one-pixel bevel, no caption. Its children
// keep their offsets from its top-left corner, except the one aligned to its
// bottom, which follows the bottom edge and spans the inner width.
class SkinPanel : public QFrame {
    Q_OBJECT

public:
    static constexpr int kBevel = 1;

    explicit SkinPanel(QWidget* parent = nullptr);

    void alignToBottom(QWidget* child);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBottomChild();

    QPointer<QWidget> m_bottomChild;
};

}  // namespace app
