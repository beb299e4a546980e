#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <functional>
#include <vector>

#include "app/SkinGauge.h"

namespace {

using app::SkinGauge;

// Counts the paint events the gauge receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

class Gauge : public ::testing::Test {
protected:
    void SetUp() override {
        gauge.resize(505, 20);
        gauge.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
        QCoreApplication::processEvents();  // the first paint is behind us
        gauge.installEventFilter(&counter);
    }

    SkinGauge gauge;
    PaintCounter counter;
};

TEST_F(Gauge, SettersLimitTheValueAndPaintAtOnceOnEveryChange) {
    using Step = std::function<void(SkinGauge&)>;
    const auto max = [](int v) -> Step { return [v](SkinGauge& g) { g.SetMaxValue(v); }; };
    const auto value = [](int v) -> Step { return [v](SkinGauge& g) { g.SetValue(v); }; };
    const struct {
        const char* name;
        std::vector<Step> steps;  // from 50 of 100
        int maxValue;
        int value;
        int paints;  // counted before the event loop runs again
    } cases[] = {
        {"max below value pulls the value down", {max(30)}, 30, 30, 1},
        {"max equal to value leaves it", {max(50)}, 50, 50, 1},
        {"max above value leaves it", {max(200)}, 200, 50, 1},
        {"value above max stops at max", {value(150)}, 100, 100, 1},
        {"value below 0 stops at 0", {value(-5)}, 100, 0, 1},
        {"same value paints nothing", {value(50)}, 100, 50, 0},
        {"a value clamped to the current one paints nothing", {max(30), value(90)}, 30, 30, 1},
        {"max is tested before min", {max(-10), value(5)}, -10, -10, 1},
        {"a pass over one table", {max(1), value(0), value(1)}, 1, 1, 3},
        {"a pass over three tables", {max(3), value(0), value(1), value(2), value(3)}, 3, 3, 5},
        // 500 and 501 of 1000 both fill 251 of the 501 pixels.
        {"a step that moves no pixel paints nothing",
         {max(1000), value(500), value(501)},
         1000,
         501,
         2},
        {"a step back that moves no pixel paints nothing",
         {max(1000), value(501), value(500)},
         1000,
         500,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gauge.SetMaxValue(100);
        gauge.SetValue(50);
        counter.paints = 0;
        for (const Step& step : c.steps) step(gauge);
        EXPECT_EQ(counter.paints, c.paints);
        EXPECT_EQ(gauge.MaxValue(), c.maxValue);
        EXPECT_EQ(gauge.Value(), c.value);
        EXPECT_EQ(gauge.MinValue(), 0);
    }
}

TEST_F(Gauge, BarFillsTheFractionOfItsWidthRoundedToTheNearestPixel) {
    // A bar area exactly 100 pixels wide makes the expected fill plain to read.
    gauge.resize(100 + gauge.width() - gauge.barArea().width(), 20);
    ASSERT_EQ(gauge.barArea().width(), 100);
    const struct {
        int maxValue;
        int value;
        int filled;
    } cases[] = {
        {100, 50, 50}, {3, 1, 33}, {3, 2, 67},  {6, 1, 17},  {1, 0, 0},
        {1, 1, 100},   {0, 0, 0},  {7, 7, 100}, {300, 1, 0}, {300, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " of " << c.maxValue);
        gauge.SetMaxValue(c.maxValue);
        gauge.SetValue(c.value);
        const QImage image = gauge.grab().toImage();
        const QRect area = gauge.barArea();
        const int row = area.center().y();
        const QRgb bar = gauge.barColor().rgb();
        int filled = 0;
        while (filled < area.width() && image.pixel(area.left() + filled, row) == bar) ++filled;
        EXPECT_EQ(filled, c.filled);
        if (filled < area.width()) {
            EXPECT_NE(image.pixel(area.right(), row), bar) << "bar beyond its fill";
        }
    }
}

// The screen, not the widget: grab() would paint the gauge anew and hide a
// change that was never painted or flushed.
int filledOnScreen(const SkinGauge& gauge) {
    const QImage image = gauge.screen()->grabWindow(gauge.window()->winId()).toImage();
    const QRect area = gauge.barArea().translated(gauge.mapTo(gauge.window(), QPoint(0, 0)));
    const int row = area.center().y();
    int filled = 0;
    while (filled < area.width() &&
           image.pixel(area.left() + filled, row) == gauge.barColor().rgb())
        ++filled;
    return filled;
}

TEST(GaugeOnScreen, EveryChangeIsOnScreenBeforeTheSetterReturnsAndNothingBehindIsPainted) {
    // The gauge sits on a panel, as in the window: the panel must not be painted for it.
    QWidget panel;
    panel.resize(600, 60);
    SkinGauge gauge(&panel);
    gauge.setGeometry(10, 20, 505, 20);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    PaintCounter panelPaints;
    panel.installEventFilter(&panelPaints);

    gauge.SetMaxValue(800);
    // No event loop in between: the update passes run their next statement right away.
    for (int value : {0, 1, 2, 3, 100, 401, 400, 799, 800, 0}) {
        SCOPED_TRACE(value);
        gauge.SetValue(value);
        EXPECT_EQ(filledOnScreen(gauge), gauge.filledWidth());
    }
    gauge.SetMaxValue(3);
    EXPECT_EQ(filledOnScreen(gauge), 0);
    gauge.SetValue(2);
    EXPECT_EQ(filledOnScreen(gauge), gauge.filledWidth());
    EXPECT_EQ(gauge.filledWidth(), 334);
    EXPECT_EQ(panelPaints.paints, 0);

    // The columns painted one change at a time, forth and back, add up to exactly what one
    // whole paint of the final state gives: the top line, the frame and the trough included.
    gauge.SetMaxValue(800);
    for (int value = 0; value <= 800; value += 7) gauge.SetValue(value);
    for (int value : {799, 310, 311, 5, 640}) gauge.SetValue(value);
    const QPoint origin = gauge.mapTo(gauge.window(), QPoint(0, 0));
    const QImage onScreen = gauge.screen()
                                ->grabWindow(gauge.window()->winId())
                                .toImage()
                                .copy(QRect(origin, gauge.size()))
                                .convertToFormat(QImage::Format_RGB32);
    const QImage whole = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(onScreen.size(), whole.size());
    int differing = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x)
            differing += onScreen.pixel(x, y) != whole.pixel(x, y);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(filledOnScreen(gauge), gauge.filledWidth());
}

}  // namespace
