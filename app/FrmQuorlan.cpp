/*
 * Builds the vendor-code window and wires its controls to the maintenance. The constructor makes
 * the skin objects, then the bands and controls, then skins and sizes the window, and only then
 * makes the form adapter, the journal and the maintenance; the signals are connected last, so no
 * handler can run before what it uses exists. Leaving the old code and pressing OK are offered to
 * the test hook first and reach the maintenance only when the hook does not take them.
 */
#include "app/FrmQuorlan.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <iterator>
#include <limits>

#include "app/CompressedStoredSkin.h"
#include "app/EventFailures.h"
#include "app/FocusOnPress.h"
#include "app/SkinButton.h"
#include "app/SkinCheckBox.h"
#include "app/SkinData.h"
#include "app/SkinEdit.h"
#include "app/SkinForm.h"
#include "app/SkinGauge.h"
#include "app/SkinLabel.h"
#include "app/SkinMessage.h"
#include "app/SkinPanel.h"
#include "app/TestHooks.h"
#include "app/VendorCodeFormAdapter.h"
#include "app/WindowFont.h"
#include "db/Database.h"

namespace app {

namespace {

// How long after the window is made its run journal starts opening.
constexpr int kJournalOpenDelayMs = 300;

template <typename Widget>
Widget* placed(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

}  // namespace

TFormQuorlan::TFormQuorlan() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("FormQuorlan"));
    setWindowTitle(QStringLiteral("廠商代碼更新"));
    setFont(windowFont(QStringLiteral("MS Sans Serif"), 11));

    m_clientArea = new QWidget(this);
    m_clientArea->setObjectName(QStringLiteral("clientArea"));
    m_clientArea->setProperty("skin", QStringLiteral("client"));

    bsCompressedStoredSkin1 = new CompressedStoredSkin(this);
    bsCompressedStoredSkin1->setObjectName(QStringLiteral("bsCompressedStoredSkin1"));
    // Built on the stored skin, so that object has to be made first; SkinForm below needs this one
    // in the same way.
    bsSkinData1 = new SkinData(*bsCompressedStoredSkin1, this);
    bsSkinData1->setObjectName(QStringLiteral("bsSkinData1"));
    bsBusinessSkinForm1 = new SkinForm(this, m_clientArea, *bsSkinData1,
                                       SkinForm::SystemMenu | SkinForm::Minimize |
                                           SkinForm::Maximize | SkinForm::RollUp | SkinForm::Close,
                                       true);
    bsBusinessSkinForm1->setObjectName(QStringLiteral("bsBusinessSkinForm1"));

    // The bands: top and bottom keep their height, the middle one takes the rest.
    bsSkinPanel1 = new SkinPanel(m_clientArea);
    bsSkinPanel1->setObjectName(QStringLiteral("bsSkinPanel1"));
    bsSkinPanel1->setFixedHeight(kBandHeight);
    bsSkinPanel2 = new SkinPanel(m_clientArea);
    bsSkinPanel2->setObjectName(QStringLiteral("bsSkinPanel2"));
    bsSkinPanel3 = new SkinPanel(m_clientArea);
    bsSkinPanel3->setObjectName(QStringLiteral("bsSkinPanel3"));
    bsSkinPanel3->setFixedHeight(kBandHeight);
    auto* bands = new QVBoxLayout(m_clientArea);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(0);
    bands->addWidget(bsSkinPanel1);
    // The only band with a stretch factor, so it absorbs every change of height: at a client
    // height of 215 it gets 215 - 41 - 41 = 133 pixels.
    bands->addWidget(bsSkinPanel2, 1);
    bands->addWidget(bsSkinPanel3);

    bsSkinButton1 = placed(new SkinButton(QStringLiteral("確定"), bsSkinPanel3), "bsSkinButton1",
                           160, 8, 75, 25);
    bsSkinButton2 = placed(new SkinButton(QStringLiteral("離開"), bsSkinPanel3), "bsSkinButton2",
                           272, 8, 75, 25);
    bsSkinLabel1 = placed(new SkinLabel(QStringLiteral("原廠商編號"), bsSkinPanel2), "bsSkinLabel1",
                          32, 24, 75, 21);
    bsSkinLabel2 = placed(new SkinLabel(QStringLiteral("新廠商編號"), bsSkinPanel2), "bsSkinLabel2",
                          32, 56, 75, 21);
    bsSkinEdit1 = placed(new SkinEdit(bsSkinPanel2), "bsSkinEdit1", 128, 24, 121, 20);
    bsSkinEdit2 = placed(new SkinEdit(bsSkinPanel2), "bsSkinEdit2", 128, 56, 121, 20);
    // Starts on the last pixel column of bsSkinEdit1 (128 + 121 - 1 = 248), so the two fields
    // overlap by one column and stand joined.
    bsSkinEdit3 = placed(new SkinEdit(bsSkinPanel2), "bsSkinEdit3", 248, 24, 217, 20);
    bsSkinGauge1 = placed(new SkinGauge(bsSkinPanel2), "bsSkinGauge1", 1, 112, 505, 20);
    // As placed above, the gauge ends at 112 + 20 = 132, one pixel short of the middle band's
    // starting height.
    bsSkinPanel2->alignToBottom(bsSkinGauge1);

    m_database = std::make_unique<db::Database>();

    bsSkinMessage1 = new SkinMessage(*bsSkinData1, this);
    bsSkinMessage1->setObjectName(QStringLiteral("bsSkinMessage1"));
    bsSkinCheckRadioBox1 = placed(new SkinCheckBox(QStringLiteral("帳款歸屬異動"), bsSkinPanel2),
                                  "bsSkinCheckRadioBox1", 264, 80, 105, 25);
    CheckBox1 = placed(new QCheckBox(QStringLiteral("資料合併"), bsSkinPanel1), "CheckBox1", 386,
                       16, 97, 17);
    // A press on the merge option follows the same focus rule as the skinned ones.
    FocusOnPress::install(CheckBox1);
    Edit1 = placed(new QLineEdit(bsSkinPanel1), "Edit1", 288, 12, 89, 21);
    Edit1->setEchoMode(QLineEdit::Password);  // "*" for each character (SkinStyle)
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Edit1->hide();
    bsSkinCheckRadioBox2 = placed(new SkinCheckBox(QStringLiteral("中心廠編異動"), bsSkinPanel2),
                                  "bsSkinCheckRadioBox2", 376, 80, 105, 25);

    // Skin the window only once every control exists: the skin goes to the controls there are.
    bsSkinData1->applyTo(*this);
    resize(SkinForm::windowSizeFor(QSize(kClientWidth, kClientHeight)));

    // Without this list Tab would follow the order of creation, in which the buttons come before
    // the edits. Edit1 is passed over while it is hidden.
    QWidget* const focusOrder[] = {CheckBox1,
                                   Edit1,
                                   bsSkinEdit1,
                                   bsSkinEdit2,
                                   bsSkinEdit3,
                                   bsSkinCheckRadioBox1,
                                   bsSkinCheckRadioBox2,
                                   bsSkinButton1,
                                   bsSkinButton2};
    // Links each control to the one before it, hence the start at 1: nine controls give eight
    // calls, made from front to back.
    for (std::size_t i = 1; i < std::size(focusOrder); ++i)
        setTabOrder(focusOrder[i - 1], focusOrder[i]);
    // No handler is connected yet, so this first focus change cannot reach one.
    CheckBox1->setFocus();

    m_form = std::make_unique<VendorCodeFormAdapter>(*this);
    m_journal = std::make_unique<vendor_code::RunJournal>();
    // Opened once the window is up, never in the way of its first paint, and
    // long before an operator can have typed a code.
    QTimer::singleShot(kJournalOpenDelayMs, this, [this] { m_journal->openInBackground(); });
    // Receives the database, the form and the journal while this window keeps ownership of them,
    // so all three must be made before it and destroyed after it.
    m_maintenance =
        std::make_unique<vendor_code::VendorCodeMaintenance>(*m_database, *m_form, m_journal.get());

    // Every handler runs through runHandler: a failure ends the handler, is
    // shown, and the event it ran in goes on.
    const auto handler = [this](void (TFormQuorlan::*run)()) {
        // The returned slot holds its own copy of the member pointer, because this helper is gone
        // once the constructor ends while the connections stay.
        return [this, run] { runHandler([this, run] { (this->*run)(); }); };
    };
    connect(bsSkinButton2, &SkinButton::clicked, this, handler(&TFormQuorlan::bsSkinButton2Click));
    connect(bsSkinEdit1, &SkinEdit::exited, this, handler(&TFormQuorlan::bsSkinEdit1Exit));
    const bool reportOkToIdle = okToIdleReportAsked();
    // Qt calls slots in the order they were connected, so the press is reported before the update
    // handler runs and reportIdleWhenDone is called after it. As runHandler lets no exception out,
    // that second call is reached after a failed update too.
    if (reportOkToIdle) connect(bsSkinButton1, &SkinButton::clicked, this, &reportOkPress);
    connect(bsSkinButton1, &SkinButton::clicked, this, handler(&TFormQuorlan::bsSkinButton1Click));
    if (reportOkToIdle) connect(bsSkinButton1, &SkinButton::clicked, this, &reportIdleWhenDone);
    // Unlike clicked, toggled also fires when code changes the check state, so the password field
    // follows that as well.
    connect(CheckBox1, &QCheckBox::toggled, this, handler(&TFormQuorlan::CheckBox1Click));
}

// Members are destroyed in reverse order of declaration: maintenance, journal, form adapter,
// database. The QWidget base deletes the child controls only after that, so a late exit from the
// old code would otherwise call into a maintenance that no longer exists.
TFormQuorlan::~TFormQuorlan() {
    // The maintenance goes before the controls; no exit may reach it on the way down.
    disconnect(bsSkinEdit1, nullptr, this, nullptr);
}

void TFormQuorlan::bsSkinButton2Click() { close(); }

void TFormQuorlan::bsSkinEdit1Exit() {
    if (!eventTakenByHook(WindowEvent::OldCodeExit, *m_database, *m_form))
        m_maintenance->oldCodeExit();
}

// When a mouse press on OK takes the focus from the old code, that field's exit handler has
// already run by now; had it failed or sent the focus back, FocusOnPress would have dropped the
// press.
void TFormQuorlan::bsSkinButton1Click() {
    if (!eventTakenByHook(WindowEvent::UpdateClick, *m_database, *m_form))
        m_maintenance->updateClick();
}

void TFormQuorlan::CheckBox1Click() { Edit1->setVisible(CheckBox1->isChecked()); }

}  // namespace app
