#include "SkinData.h"

#include <QWidget>

#include "CompressedStoredSkin.h"
#include "SkinStyle.h"

namespace app {

SkinData::SkinData(const CompressedStoredSkin& stored, QObject* parent)
    : QObject(parent), m_styleSheet(stored.styleSheet()) {}

void SkinData::applyTo(QWidget& widget) const { widget.setStyleSheet(m_styleSheet); }

QIcon SkinData::picture(const QString& name) const { return QIcon(skinPicture(name)); }

}  // namespace app
