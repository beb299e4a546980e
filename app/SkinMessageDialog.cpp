/*
 * Builds the whole notice in the constructor: the icon, text and button go into a client widget
 * inside a SkinForm frame, then the skin is applied, the text measured, and the window sized and
 * centred. The order matters, because each measurement depends on the fonts and contents set
 * before it. OK ends the dialog through accept().
 */
#include "app/SkinMessageDialog.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "app/SkinButton.h"
#include "app/SkinData.h"
#include "app/SkinForm.h"
#include "app/WindowFont.h"

namespace app {

SkinMessageDialog::SkinMessageDialog(const SkinData& skin, const QString& caption,
                                     const QString& text, QWidget* owner)
    : QDialog(owner) {
    setObjectName(QStringLiteral("noticeDialog"));
    setWindowTitle(caption);

    auto* client = new QWidget(this);
    client->setProperty("skin", QStringLiteral("client"));
    m_frame = new SkinForm(this, client, skin, SkinForm::Close, false);

    auto* icon = new QLabel(client);
    icon->setObjectName(QStringLiteral("iconLabel"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                        .pixmap(iconSize, iconSize));

    m_text = new QLabel(text, client);
    m_text->setObjectName(QStringLiteral("textLabel"));
    m_text->setProperty("skin", QStringLiteral("stdlabel"));
    // Plain text keeps any markup characters in the message literal, and with wrapping off the
    // size hint is the text's natural size, as wide as its longest line.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(false);
    const QFont arial = windowFont(QStringLiteral("Arial"), 14);
    m_text->setFont(arial);

    m_ok = new SkinButton(QStringLiteral("OK"), client);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setFont(arial);
    m_ok->setFixedSize(75, 25);
    m_ok->setDefault(true);
    connect(m_ok, &SkinButton::clicked, this, &QDialog::accept);

    // The skin's fonts before the label's size is known.
    skin.applyTo(*this);

    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen != nullptr ? screen->geometry() : QRect();
    // With no screen at all, the fallback limits the text to 768 by 384.
    const QRect usable = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    auto* message = new QHBoxLayout;
    message->setSpacing(14);
    message->addWidget(icon, 0, Qt::AlignTop);
    // A text of many lines (the merge's list of tables) scrolls inside the
    // dialog instead of pushing it past the screen's edges.
    const QSize textSize = m_text->sizeHint();
    // A usable area of 1920 by 1040 allows a text of up to 1440 by 520 before it has to scroll.
    const QSize largest(usable.width() * 3 / 4, usable.height() / 2);
    if (textSize.height() > largest.height() || textSize.width() > largest.width()) {
        auto* scroller = new QScrollArea(client);
        scroller->setObjectName(QStringLiteral("textScroller"));
        scroller->setFrameShape(QFrame::NoFrame);
        // The scroll area takes the label over as its child; m_text still points to it.
        scroller->setWidget(m_text);
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        // Room for a scroll bar is added across the direction that scrolls, so that the bar does
        // not cover the text. With a bar of 16 and a limit of 1440 by 520, a text of 300 by 900
        // gets a view of 316 by 520.
        scroller->setFixedSize(
            std::min(textSize.width() + bar, largest.width()),
            std::min(textSize.height() + (textSize.width() > largest.width() ? bar : 0),
                     largest.height()));
        message->addWidget(scroller, 1, Qt::AlignVCenter);
    } else {
        message->addWidget(m_text, 1, Qt::AlignVCenter);
    }
    // Constructed on the client, this layout becomes the one that client->sizeHint() reports
    // below, so it must be filled first.
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(16, 14, 16, 12);
    column->setSpacing(14);
    column->addLayout(message);
    column->addWidget(m_ok, 0, Qt::AlignHCenter);

    // Sized to its text and button, at least wide enough for the caption bar.
    const QSize content = client->sizeHint();
    const QSize size = SkinForm::windowSizeFor(content).expandedTo(minimumSize());
    setFixedSize(size);
    move(area.left() + (area.width() - size.width()) / 2,
         area.top() + (area.height() - size.height()) / 2);
    m_ok->setFocus();
}

}  // namespace app
