#include "app/SkinGauge.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace app {

SkinGauge::SkinGauge(QWidget* parent) : QWidget(parent) {
    setProperty("skin", QStringLiteral("gauge"));
    setFocusPolicy(Qt::NoFocus);
    // The paint covers every pixel of the gauge, so the panel behind it is
    // never painted first: on a pass over hundreds of tables that would be
    // done once a table for nothing.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void SkinGauge::SetMaxValue(int value) {
    const int filledBefore = filledWidth();
    m_maxValue = value;
    if (m_value > m_maxValue) m_value = m_maxValue;
    repaintFillChange(filledBefore);
}

void SkinGauge::SetValue(int value) {
    const int limited = value > m_maxValue ? m_maxValue : value < m_minValue ? m_minValue : value;
    if (limited == m_value) return;
    const int filledBefore = filledWidth();
    m_value = limited;
    repaintFillChange(filledBefore);
}

void SkinGauge::repaintFillChange(int filledBefore) {
    const int filledNow = filledWidth();
    // More tables than pixels: most steps leave the bar as it was, and the
    // screen already shows it.
    if (filledNow == filledBefore) return;
    // Only the columns between the old and the new end of the bar change;
    // repaint() paints and flushes them before returning, so the operator
    // sees the step before the next statement runs.
    const QRect area = barArea();
    const int left = area.left() + std::min(filledBefore, filledNow);
    repaint(QRect(left, area.top(), std::abs(filledNow - filledBefore), area.height()));
}

void SkinGauge::applySkin(const SkinPart& part) {
    m_frameColor = part.color("Frame", m_frameColor);
    m_troughColor = part.color("Trough", m_troughColor);
    m_barColor = part.color("Bar", m_barColor);
    update();
}

QRect SkinGauge::barArea() const { return rect().adjusted(2, 2, -2, -2); }

int SkinGauge::filledWidth() const {
    if (m_maxValue == m_minValue) return 0;
    const double fraction = (static_cast<double>(m_value) - m_minValue) /
                            (static_cast<double>(m_maxValue) - m_minValue);
    const int width = barArea().width();
    return std::clamp(static_cast<int>(std::lround(fraction * width)), 0, width);
}

void SkinGauge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_frameColor);
    painter.setBrush(m_troughColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const int filled = filledWidth();
    if (filled == 0) return;
    const QRect area = barArea();
    const QRect bar(area.left(), area.top(), filled, area.height());
    painter.fillRect(bar, m_barColor);
    // A lighter top line gives the bar a little depth.
    painter.fillRect(QRect(bar.left(), bar.top(), bar.width(), 1), m_barColor.lighter(125));
}

}  // namespace app
