/*
 * Keeps only a reference to the skin, which must outlive this object, and builds each dialog on
 * the stack.
 */
#include "app/SkinMessage.h"

#include <QWidget>

#include "app/SkinMessageDialog.h"

namespace app {

SkinMessage::SkinMessage(const SkinData& skin, QWidget* owner)
    : QObject(owner), m_skin(skin), m_owner(owner) {}

void SkinMessage::showWarning(const QString& text) {
    SkinMessageDialog dialog(m_skin, QStringLiteral("Warning"), text, m_owner);
    dialog.exec();
}

}  // namespace app
