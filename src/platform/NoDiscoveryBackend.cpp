/*
 * Queues one searchNotStarted call on a context object; destroying or replacing that object
 * discards a call still waiting.
 */
#include "platform/NoDiscoveryBackend.h"

void NoDiscoveryBackend::startBrowsing(DiscoverySink& sink, const QString&, const QString&) {
    m_pending = std::make_unique<QObject>();
    QMetaObject::invokeMethod(
        m_pending.get(), [&sink] { sink.searchNotStarted(); }, Qt::QueuedConnection);
}

void NoDiscoveryBackend::stopBrowsing() {
    m_pending.reset();
}
