#pragma once

#include <QWidget>
#include <memory>

#include "vendor_code/VendorCodeForm.h"
#include "vendor_code/VendorCodeMaintenance.h"

class QCheckBox;
class QLineEdit;

namespace db {
class Database;
}

namespace app {

class CompressedStoredSkin;
class SkinButton;
class SkinCheckBox;
class SkinData;
class SkinEdit;
class SkinForm;
class SkinGauge;
class SkinLabel;
class SkinMessage;
class SkinPanel;

// The tool's one window, FormQuorlan: old and new vendor code, the vendor's
// name, the three options, the merge password, the progress gauge, OK and
// Exit. It owns every component for the whole run, the database ones
// included; the connection opens on first use.
class TFormQuorlan : public QWidget {
    Q_OBJECT

public:
    // The client area at 96 pixels per inch, and the bands' fixed heights.
    static constexpr int kClientWidth = 507;
    static constexpr int kClientHeight = 215;
    static constexpr int kBandHeight = 41;

    TFormQuorlan();
    ~TFormQuorlan() override;

    // The components, under the names the rest of the tool knows them by
    // (also their object names).
    SkinForm* bsBusinessSkinForm1;
    SkinData* bsSkinData1;
    CompressedStoredSkin* bsCompressedStoredSkin1;
    SkinPanel* bsSkinPanel1;
    SkinPanel* bsSkinPanel2;
    SkinPanel* bsSkinPanel3;
    SkinButton* bsSkinButton1;
    SkinButton* bsSkinButton2;
    SkinLabel* bsSkinLabel1;
    SkinLabel* bsSkinLabel2;
    SkinEdit* bsSkinEdit1;
    SkinEdit* bsSkinEdit2;
    SkinEdit* bsSkinEdit3;
    SkinGauge* bsSkinGauge1;
    // SQLConnection1, SQLDataSet1, DataSetProvider1, ClientDataSet1, SQLQuery1.
    std::unique_ptr<db::Database> m_database;
    SkinMessage* bsSkinMessage1;
    SkinCheckBox* bsSkinCheckRadioBox1;
    QCheckBox* CheckBox1;
    QLineEdit* Edit1;
    SkinCheckBox* bsSkinCheckRadioBox2;

    // The window's four handlers; each runs to its end inside its event.
    void bsSkinButton2Click();
    void bsSkinEdit1Exit();
    void bsSkinButton1Click();
    void CheckBox1Click();

private:
    QWidget* m_clientArea;
    std::unique_ptr<vendor_code::VendorCodeForm> m_form;
    // Every update of this start is recorded here before its first statement.
    std::unique_ptr<vendor_code::RunJournal> m_journal;
    std::unique_ptr<vendor_code::VendorCodeMaintenance> m_maintenance;
};

}  // namespace app
