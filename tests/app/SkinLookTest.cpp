#include <QAbstractButton>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRawFont>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>

#include "app/SkinButton.h"
#include "app/SkinCheckBox.h"
#include "app/SkinData.h"
#include "app/SkinEdit.h"
#include "app/SkinForm.h"
#include "app/SkinGauge.h"
#include "app/SkinLabel.h"
#include "app/SkinMessageDialog.h"
#include "app/SkinPanel.h"
#include "app/SkinStyle.h"
#include "app/WindowFont.h"
#include "tests/app/AppTestSupport.h"
#include "vendor_code/Messages.h"

namespace {

using app_test::WindowFixture;

// The family of the font that draws `text` (one character) in `font`.
QString drawingFamily(const QString& text, const QFont& font, quint32* glyph = nullptr) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty() || runs.front().glyphIndexes().isEmpty()) return {};
    if (glyph != nullptr) *glyph = runs.front().glyphIndexes().front();
    return runs.front().rawFont().familyName();
}

class SkinLook : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        if (!QFontDatabase::families().contains(app::windowHanFamily()))
            GTEST_SKIP() << "this build has no window font (fontTools or the CJK font missing)";
    }

    // Every text the window and its notices can show from the tool itself.
    QList<std::pair<QString, QFont>> toolTexts() const {
        QList<std::pair<QString, QFont>> texts;
        texts.append({window->windowTitle(), window->font()});
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
            texts.append({button->text(), button->font()});
        for (const QLabel* label : window->findChildren<QLabel*>())
            texts.append({label->text(), label->font()});
        const QFont notice = app::windowFont(QStringLiteral("Arial"), 14);
        for (const char* message : {vendor_code::kOldCodeUnknown, vendor_code::kNewCodeBlank,
                                    vendor_code::kNewCodeExists, vendor_code::kPasswordError})
            texts.append({QString::fromUtf8(message), notice});
        texts.append({QStringLiteral("資料合併時下列資料表未能更新：\n廠商代號未移動：\n"
                                     "  A（與新廠商的資料重複，唯一鍵 K）\n"
                                     "中心廠編未移動（廠商代號已移動）："),
                      notice});
        return texts;
    }
};

TEST_F(SkinLook, EveryChineseCharacterOfTheToolIsDrawnFromTheWindowFont) {
    int checked = 0;
    for (const auto& [text, font] : toolTexts()) {
        for (const QChar ch : text) {
            if (ch.unicode() < 128) continue;
            ++checked;
            EXPECT_EQ(drawingFamily(QString(ch), font), app::windowHanFamily())
                << "character " << QString(ch).toStdString() << " of \"" << text.toStdString()
                << "\"";
        }
    }
    // The captions are Chinese: a window whose texts went missing would pass vacuously.
    EXPECT_GT(checked, 30);
}

TEST_F(SkinLook, OtherCharactersFallBackToTheSystemFonts) {
    const QRawFont cut(app::windowFontResource(), 14);
    ASSERT_TRUE(cut.isValid());
    const QFont font = window->font();
    // A vendor's name may hold any character; a rare one is not in the cut font but must still
    // be drawn (a real glyph, not the missing-glyph box), as must Latin text.
    ASSERT_FALSE(cut.supportsCharacter(QChar(u'鑫')));
    for (const QString& text : {QStringLiteral("鑫"), QStringLiteral("A")}) {
        quint32 glyph = 0;
        const QString family = drawingFamily(text, font, &glyph);
        EXPECT_NE(family, app::windowHanFamily()) << text.toStdString();
        EXPECT_FALSE(family.isEmpty()) << text.toStdString();
        EXPECT_NE(glyph, 0u) << text.toStdString();
    }
}

// The window names families a system may lack ("MS Sans Serif", "Arial"); what windowFont
// gives for them must draw exactly what the plain family list draws, Latin and rare characters
// falling back to the same fonts, and a family the system has must stay first.
TEST_F(SkinLook, AFamilyTheSystemLacksDrawsAsThePlainFamilyList) {
    const QString installed = drawingFamily(QStringLiteral("A"), app::windowFont("Arial", 14));
    ASSERT_FALSE(installed.isEmpty());
    EXPECT_EQ(app::windowFont(installed, 14).families().front(), installed);
    const QString text = QStringLiteral("A001 Zz9 (%:_) é 鑫 原廠商編號 資料合併");
    auto drawn = [&](const QFont& font) {
        QImage image(420, 28, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(2, 20, text);
        return image;
    };
    for (const QString& family : {QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                                  QStringLiteral("No Such Family Here"), installed}) {
        for (const int pixels : {11, 14}) {
            QFont plain;
            plain.setFamilies({family, app::windowHanFamily()});
            plain.setPixelSize(pixels);
            EXPECT_TRUE(drawn(app::windowFont(family, pixels)) == drawn(plain))
                << family.toStdString() << " at " << pixels << " px";
        }
    }
}

// The window as painted, against the colours its skin description names: a part
// painted from the wrong key, or not handed its part at all, shows here.
using SkinLookColours = WindowFixture;

TEST_F(SkinLookColours, TheWindowIsPaintedInTheSkinsColours) {
    const QImage painted = window->grab().toImage();
    const app::SkinData& skin = *window->bsSkinData1;
    auto pixelOf = [&](const QWidget* widget, QPoint at) {
        return painted.pixelColor(widget->mapTo(window.get(), at));
    };
    const QWidget* panel = window->bsSkinPanel2;
    const QWidget* label = window->bsSkinLabel1;
    const QWidget* edit = window->bsSkinEdit2;
    const QWidget* button = window->bsSkinButton1;
    const QWidget* gauge = window->bsSkinGauge1;
    const struct {
        const QWidget* widget;
        QPoint at;
        const char* part;
        const char* key;
    } samples[] = {
        {window.get(), {1, 1}, "form", "Background"},
        {window->bsBusinessSkinForm1, {200, 0}, "caption", "Top"},
        {panel, {0, 0}, "panel", "Light"},
        {panel, {5, 5}, "panel", "Background"},
        {panel, {panel->width() - 1, panel->height() - 1}, "panel", "Shadow"},
        {label, {0, 0}, "label", "Light"},
        {label, {2, 2}, "label", "Background"},
        {label, {label->width() - 1, label->height() - 1}, "label", "Shadow"},
        {edit, {0, 0}, "edit", "Border"},
        {edit, {edit->width() / 2, edit->height() / 2}, "edit", "Background"},
        {button, {button->width() / 2, 0}, "button", "Border"},
        {gauge, {0, 0}, "gauge", "Frame"},
        {gauge, {4, gauge->height() / 2}, "gauge", "Bar"},
        {gauge, {gauge->width() - 4, gauge->height() / 2}, "gauge", "Trough"},
    };
    for (const auto& sample : samples) {
        const QColor expected = skin.part(QLatin1String(sample.part)).color(sample.key);
        ASSERT_TRUE(expected.isValid()) << sample.part << "/" << sample.key;
        const QColor seen = pixelOf(sample.widget, sample.at);
        // The caption's gradient starts half a pixel into its first row.
        const int tolerance = QLatin1String(sample.part) == QLatin1String("caption") ? 3 : 0;
        EXPECT_LE(std::abs(seen.red() - expected.red()), tolerance)
            << sample.part << "/" << sample.key << " " << seen.name().toStdString();
        EXPECT_LE(std::abs(seen.green() - expected.green()), tolerance)
            << sample.part << "/" << sample.key << " " << seen.name().toStdString();
        EXPECT_LE(std::abs(seen.blue() - expected.blue()), tolerance)
            << sample.part << "/" << sample.key << " " << seen.name().toStdString();
    }

    // The border of the edit box that has the focus.
    focus(window->bsSkinEdit2);
    EXPECT_EQ(window->grab().toImage().pixelColor(edit->mapTo(window.get(), QPoint(0, 0))),
              skin.part(QStringLiteral("edit")).color("FocusBorder"));
}

// A Qt style sheet on any widget puts the whole window through Qt's style-sheet
// machinery, which made the window a sixth slower to first appear; the skin is
// painted by the controls.
TEST_F(SkinLookColours, NoWidgetGoesThroughAStyleSheet) {
    QWidget probe;
    probe.setStyleSheet(QStringLiteral("color: red"));
    ASSERT_TRUE(probe.style()->inherits("QStyleSheetStyle"));

    app::SkinMessageDialog notice(*window->bsSkinData1, QStringLiteral("Warning"),
                                  QStringLiteral("x"), window.get());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    for (const QWidget* top :
         {static_cast<const QWidget*>(window.get()), static_cast<const QWidget*>(&notice)}) {
        QList<const QWidget*> widgets{top};
        for (const QWidget* child : top->findChildren<QWidget*>()) widgets.append(child);
        for (const QWidget* widget : widgets) {
            EXPECT_TRUE(widget->styleSheet().isEmpty()) << widget->objectName().toStdString();
            EXPECT_FALSE(widget->style()->inherits("QStyleSheetStyle"))
                << widget->objectName().toStdString();
        }
    }
}

QImage paintedIndicator(const QWidget& widget, bool checked) {
    QStyleOptionButton option;
    option.initFrom(&widget);
    option.rect = QRect(0, 0, 14, 14);
    option.state |= checked ? QStyle::State_On : QStyle::State_Off;
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    app::SkinStyle().drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, &widget);
    return image;
}

QImage pictureAlone(const QString& name) {
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.drawPixmap(0, 0, app::skinPicture(name));
    return image;
}

// The pictures are decoded without Qt's image reader; they must come out as that reader sees them
// (compared premultiplied: the colour under a fully transparent pixel is nobody's concern).
TEST(SkinLookStyle, PicturesReadAsQtReadsThem) {
    for (const char* name : {"check-on", "check-off", "close", "maximize", "minimize", "restore",
                             "rolldown", "rollup", "sysmenu"}) {
        const QString file = QStringLiteral(":/skin/%1.png").arg(QLatin1String(name));
        const QImage expected = QImage(file).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        ASSERT_FALSE(expected.isNull()) << name;
        const QImage decoded = app::skinPicture(QLatin1String(name))
                                   .toImage()
                                   .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
        ASSERT_EQ(decoded.size(), expected.size()) << name;
        int worst = 0;
        for (int y = 0; y < expected.height(); ++y) {
            const uchar* a = expected.constScanLine(y);
            const uchar* b = decoded.constScanLine(y);
            for (int x = 0; x < expected.width() * 4; ++x)
                worst = std::max(worst, std::abs(a[x] - b[x]));
        }
        // Sixteen-bit pictures may round differently to eight bits.
        EXPECT_LE(worst, 1) << name;
    }
    EXPECT_TRUE(app::skinPicture(QStringLiteral("no-such-picture")).isNull());
}

TEST(SkinLookStyle, SkinnedCheckBoxesShowTheSkinsTickPictures) {
    const app::SkinCheckBox skinned(QStringLiteral("x"));
    const QCheckBox standard(QStringLiteral("x"));
    const QImage on = pictureAlone(QStringLiteral("check-on"));
    const QImage off = pictureAlone(QStringLiteral("check-off"));
    ASSERT_NE(on, off);

    EXPECT_EQ(paintedIndicator(skinned, true), on);
    EXPECT_EQ(paintedIndicator(skinned, false), off);
    // A standard check box keeps the platform's own look.
    EXPECT_NE(paintedIndicator(standard, true), on);
    EXPECT_NE(paintedIndicator(standard, false), off);
}

// Image plugins are loaded only when a picture's format is left to detection; they cost the
// start of the tool about a tenth of its time, so a picture named in the style sheet (or loaded
// without its format) shows here.
TEST(SkinLookToolStart, ShowsItsWindowWithoutLoadingImagePlugins) {
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_DEBUG_PLUGINS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QUORLAN_EXIT_AFTER_FIRST_PAINT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), settings.path());
    tool.setProcessEnvironment(environment);
    tool.start(QStringLiteral(QUORLAN_TOOL_EXECUTABLE), {});
    ASSERT_TRUE(tool.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    const QString log = QString::fromLocal8Bit(tool.readAllStandardError());
    ASSERT_EQ(tool.exitCode(), 0) << log.toStdString();
    ASSERT_TRUE(output.contains(QStringLiteral("first-paint")));
    // The debug log does name the plugins loaded, the platform's among them.
    ASSERT_TRUE(log.contains(QStringLiteral("loaded library")));
    for (const QString& line : log.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QStringLiteral("imageformats")) &&
                     line.contains(QStringLiteral("loaded library")))
            << line.toStdString();
}

}  // namespace
