#pragma once

#include <QObject>
#include <QString>

namespace app {

// The skin as the program carries it: a "skin.ini" description with its
// pictures, stored compressed among the program's resources.
class CompressedStoredSkin : public QObject {
    Q_OBJECT

public:
    explicit CompressedStoredSkin(QObject* parent = nullptr);

    // The skin description, decompressed. Throws when the program was built without it.
    QString description() const;
    // True when the description is stored compressed.
    bool storedCompressed() const;
};

}  // namespace app
