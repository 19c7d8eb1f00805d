/*
 * Each override checks expired() first and defers to QMimeData only while the lifetime lasts, so a
 * format listed before expiry still yields no data afterwards.
 */
#include "platform/ExpiringMimeData.h"

ExpiringMimeData::ExpiringMimeData(QDeadlineTimer lifetime) : m_lifetime(lifetime) {}

QStringList ExpiringMimeData::formats() const {
    return expired() ? QStringList() : QMimeData::formats();
}

bool ExpiringMimeData::hasFormat(const QString& mimeType) const {
    return !expired() && QMimeData::hasFormat(mimeType);
}

QVariant ExpiringMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
    return expired() ? QVariant() : QMimeData::retrieveData(mimeType, type);
}
