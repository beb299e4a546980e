#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QWidget;

namespace app {

class CompressedStoredSkin;

// The skin in use, loaded once from its stored form: the frame, every skinned
// control and the notice dialog take their look from it.
class SkinData : public QObject {
    Q_OBJECT

public:
    SkinData(const CompressedStoredSkin& stored, QObject* parent = nullptr);

    // Gives `widget` and everything inside it the skin's look.
    void applyTo(QWidget& widget) const;
    // One of the skin's pictures, by name ("close", "rollup", ...).
    QIcon picture(const QString& name) const;

private:
    QString m_styleSheet;
};

}  // namespace app
