#pragma once

#include <QDialog>

class QLabel;

namespace app {

class SkinButton;
class SkinData;
class SkinForm;

// The skinned notice: the warning icon with one line of text beside it and
// one centred OK below, which is both the default and the cancel button. Not
// resizable; its frame offers only the close button.
class SkinMessageDialog : public QDialog {
    Q_OBJECT

public:
    SkinMessageDialog(const SkinData& skin, const QString& caption, const QString& text,
                      QWidget* owner);

    QLabel* textLabel() const { return m_text; }
    SkinButton* okButton() const { return m_ok; }

private:
    SkinForm* m_frame;
    QLabel* m_text;
    SkinButton* m_ok;
};

}  // namespace app
