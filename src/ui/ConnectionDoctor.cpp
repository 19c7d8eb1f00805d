#include "ui/ConnectionDoctor.h"

#include "platform/PlatformServices.h"
#include "protocol/Phone.h"
#include "text/PhoneText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QVariantMap>

ConnectionDoctor::ConnectionDoctor(std::unique_ptr<SystemCheck> check, QObject* parent)
    : QObject(parent) {
    useCheck(std::move(check));
}

ConnectionDoctor::~ConnectionDoctor() = default;

QVariantList ConnectionDoctor::findingValues() const {
    QVariantList values;
    for (const Finding& finding : m_findings)
        values.append(QVariantMap{{QStringLiteral("check"), finding.check},
                                  {QStringLiteral("problem"), finding.problem},
                                  {QStringLiteral("fix"), finding.fix}});
    return values;
}

void ConnectionDoctor::setOfferDelayMs(int ms) {
    if (ms == m_offerDelayMs)
        return;
    m_offerDelayMs = ms;
    emit offerDelayChanged();
}

void ConnectionDoctor::useCheck(std::unique_ptr<SystemCheck> check) {
    if (!check)
        check = makeSystemCheck();
    m_check = std::move(check);
}

void ConnectionDoctor::run(const QVariantList& phones) {
    if (m_running)
        return;
    QList<SystemCheck::PhoneAddress> addresses;
    for (const QVariant& value : phones) {
        const Phone phone = value.value<Phone>();
        if (phone.host.isEmpty() || phone.port <= 0 || phone.port > 65535)
            continue;
        addresses.append({PhoneText::shown(phone.displayName()), phone.host, quint16(phone.port)});
    }
    m_running = true;
    emit runningChanged();
    // The checks wait on commands and connections: never on the main thread. The result comes
    // back through the application object, and is dropped when this doctor is gone by then.
    QThreadPool::globalInstance()->start(
        [check = m_check, addresses, self = QPointer<ConnectionDoctor>(this)] {
            const QList<Finding> findings = check->findings(addresses);
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return; // the application has quit meanwhile
            QMetaObject::invokeMethod(
                app,
                [self, findings] {
                    if (self)
                        self->finish(findings);
                },
                Qt::QueuedConnection);
        });
}

void ConnectionDoctor::finish(const QList<Finding>& findings) {
    m_findings = findings;
    m_done = true;
    m_running = false;
    emit findingsChanged();
    emit runningChanged();
}
