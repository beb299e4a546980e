#include "app/CompressedStoredSkin.h"

#include <QResource>
#include <stdexcept>

// The resource lives in a static library, where nothing else would pull its
// registration in; the call must stand outside any namespace.
static void registerSkinResource() { Q_INIT_RESOURCE(skin); }

namespace app {

namespace {

const QString kDescription = QStringLiteral(":/skin/skin.ini");

}  // namespace

CompressedStoredSkin::CompressedStoredSkin(QObject* parent) : QObject(parent) {
    registerSkinResource();
}

QString CompressedStoredSkin::description() const {
    const QResource description(kDescription);
    if (!description.isValid()) throw std::runtime_error("The skin is missing from the program");
    return QString::fromUtf8(description.uncompressedData());
}

bool CompressedStoredSkin::storedCompressed() const {
    return QResource(kDescription).compressionAlgorithm() != QResource::NoCompression;
}

}  // namespace app
