#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace app {

class SkinData;

// The window's notice component: makes a skinned warning notice with one OK
// button for each message and destroys it once closed.
class SkinMessage : public QObject {
    Q_OBJECT

public:
    SkinMessage(const SkinData& skin, QWidget* owner);

    // Shows the notice modally; returns once the operator has closed it, by
    // any of OK, Enter, Escape or the frame's close button.
    void showWarning(const QString& text);

private:
    const SkinData& m_skin;
    QWidget* m_owner;
};

}  // namespace app
