#include "platform/dnssd/DnssdOperation.h"

#include <QSocketNotifier>

DnssdOperation::DnssdOperation(DNSServiceRef ref, QObject* context,
                               std::function<void(DNSServiceErrorType)> failed)
    : m_ref(ref),
      m_notifier(new QSocketNotifier(DNSServiceRefSockFD(ref), QSocketNotifier::Read, context)),
      m_failed(std::move(failed)) {
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { process(); });
}

DnssdOperation::~DnssdOperation() {
    *m_alive = false;
    // The socket closes with the operation, and this may run inside the notifier's own signal.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    DNSServiceRefDeallocate(m_ref);
}

void DnssdOperation::process() {
    const std::shared_ptr<bool> alive = m_alive;
    const DNSServiceErrorType error = DNSServiceProcessResult(m_ref);
    if (!*alive || error == kDNSServiceErr_NoError)
        return;
    // An operation whose results cannot be read is over; its owner ends it.
    m_notifier->setEnabled(false);
    m_failed(error);
}
