#pragma once

#include "protocol/DiscoveryBackend.h"

#include <QObject>
#include <memory>

// Discovery in a build without a DNS-SD back-end: every search is reported as not started, so the
// window says it cannot look for phones rather than waiting for ones that never come.
class NoDiscoveryBackend final : public DiscoveryBackend {
public:
    void startBrowsing(DiscoverySink& sink, const QString& type, const QString& domain) override;
    // No handle is ever reported, so there is none to resolve or stop.
    void resolve(ServiceHandle, int) override {}
    void stopHandle(ServiceHandle) override {}
    void stopResolving(ServiceHandle) override {}
    void stopBrowsing() override;

private:
    // The report waits for the event loop, as a back-end's reports do; stopping drops it.
    std::unique_ptr<QObject> m_pending;
};
