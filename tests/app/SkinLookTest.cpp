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

#include "AppTestSupport.h"
#include "Messages.h"
#include "SkinCheckBox.h"
#include "SkinStyle.h"
#include "WindowFont.h"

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

class SkinLookTest : public WindowFixture {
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
        texts.append({QStringLiteral("資料合併時下列資料表未能更新：A、B…及另外 3 個"), notice});
        return texts;
    }
};

TEST_F(SkinLookTest, EveryChineseCharacterOfTheToolIsDrawnFromTheWindowFont) {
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

TEST_F(SkinLookTest, OtherCharactersFallBackToTheSystemFonts) {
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
TEST(SkinStyleTest, PicturesReadAsQtReadsThem) {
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

TEST(SkinStyleTest, SkinnedCheckBoxesShowTheSkinsTickPictures) {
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
TEST(ToolStartTest, ShowsItsWindowWithoutLoadingImagePlugins) {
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
