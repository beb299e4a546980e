#pragma once

#include <QColor>
#include <QWidget>

#include "app/SkinData.h"
#include "vendor_code/VendorCodeForm.h"

namespace app {

// A horizontal progress bar over MinValue..MaxValue, without text. Every
// change that shows repaints it at once, synchronously: the update passes keep
// the event loop waiting, and the bar is the only thing on screen that moves
// meanwhile.
class SkinGauge : public QWidget, public vendor_code::Gauge, public SkinnedControl {
    Q_OBJECT

public:
    explicit SkinGauge(QWidget* parent = nullptr);

    int MinValue() const override { return m_minValue; }
    int MaxValue() const override { return m_maxValue; }
    // A maximum below the current value brings the value down to it.
    void SetMaxValue(int value) override;
    int Value() const override { return m_value; }
    // Limited to MaxValue, then to MinValue. A change paints at once, and only
    // when it moves the end of the bar by at least a pixel.
    void SetValue(int value) override;

    // The area the bar fills from its left edge.
    QRect barArea() const;
    // Pixels of barArea() filled: the fraction (Value - MinValue) / (MaxValue -
    // MinValue) of its width, rounded; none for an empty range.
    int filledWidth() const;

    QColor barColor() const { return m_barColor; }
    void applySkin(const SkinPart& part) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void repaintFillChange(int filledBefore);

    int m_minValue = 0;
    int m_maxValue = 100;
    int m_value = 50;
    QColor m_frameColor{0x87, 0x97, 0xa8};
    QColor m_troughColor{0xf7, 0xf9, 0xfb};
    QColor m_barColor{0x4a, 0x82, 0xbd};
};

}  // namespace app
