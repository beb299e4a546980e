#include "SkinData.h"

#include <QWidget>

#include "CompressedStoredSkin.h"

namespace app {

SkinData::SkinData(const CompressedStoredSkin& stored, QObject* parent)
    : QObject(parent), m_styleSheet(stored.styleSheet()) {}

void SkinData::applyTo(QWidget& widget) const { widget.setStyleSheet(m_styleSheet); }

QIcon SkinData::picture(const QString& name) const {
    return QIcon(QStringLiteral(":/skin/%1.png").arg(name));
}

}  // namespace app
