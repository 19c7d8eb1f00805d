#pragma once

#include "protocol/DiscoveryBackend.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

// What every discovery back-end keeps alike, whatever its platform's API: the sink, the search,
// the handles and the services they stand for, the resolutions and their timeouts, the failure
// told once per outage, the tries to browse again and the reports queued for the event loop. A
// back-end derives from it, makes the platform's calls (browse, startResolving) and hands its
// callbacks' results to the protected entry points, and its destructor calls stopBrowsing()
// while its API still runs. Everything runs on the thread that made it.
//
// A platform's service that goes away voids the search at once: the resolutions end, the services
// found are forgotten without a removal each, and the sink hears searchNotStarted once, with which
// it drops every handle (PhoneDiscovery forgets its services and publishes the emptied list once).
// A removal per service would publish a shrinking list name by name, thousands of times behind a
// flood, and the claims of the phones still listed would change on the way: once the services
// that waited were gone, a phone listed as unchecked behind them would be published as alone.
class DiscoveryBookkeeping : public DiscoveryBackend {
public:
    // After a failure to browse: the first try again, then twice as long each time up to this.
    static constexpr int firstRetryMs = 1'000;
    static constexpr int longestRetryMs = 15'000;

    ~DiscoveryBookkeeping() override;

    void startBrowsing(DiscoverySink& sink, const QString& type, const QString& domain) final;
    void resolve(ServiceHandle handle, int timeoutMs) final;
    void stopHandle(ServiceHandle handle) final;
    void stopResolving(ServiceHandle handle) final;
    void stopBrowsing() final;

    // How long until the next try to browse; absent when none waits.
    [[nodiscard]] std::optional<int> nextRetryMs() const;

    // One running platform operation (a browse or a resolution): destroying it ends it, also from
    // inside its own callback.
    class Operation {
    public:
        virtual ~Operation() = default;
    };

protected:
    // Where the platform saw a service: it reports one service once per interface (and, Avahi,
    // per protocol). Names in UTF-8; startResolving gets the type and domain without the final
    // dot, however the platform gave them.
    struct Sighting {
        qint64 interface = 0;
        int protocol = 0;
        QByteArray name;
        QByteArray type;
        QByteArray domain;
    };

    // `backend` starts every log line ("Avahi", "DNS-SD").
    explicit DiscoveryBookkeeping(const char* backend);

    // The platform's calls. Neither reports through the entry points below before it returned.
    // Starts browsing `type` in `domain` (both without the final dot); null, with the reason in
    // `why`, when the platform cannot browse now.
    virtual std::unique_ptr<Operation> browse(const QByteArray& type, const QByteArray& domain,
                                              QString& why) = 0;
    // Starts resolving `service`; null, with the reason in `why`, when the platform refuses.
    virtual std::unique_ptr<Operation> startResolving(ServiceHandle handle, const Sighting& service,
                                                      QString& why) = 0;

    // What the platform's callbacks report, from the event loop.
    void found(const Sighting& service);
    void removed(const Sighting& service);
    void resolved(ServiceHandle handle, const std::optional<QString>& host,
                  const std::optional<QString>& address, qint64 port,
                  const std::optional<QByteArray>& txt);
    // The resolution failed, or a record it followed went away; the handle stays.
    void resolutionFailed(ServiceHandle handle, const QString& why);
    // The browse broke off: the platform's service went away, or its connection did.
    void lost(const QString& why);
    // The platform's service answers again: a search that waits for it browses now. Not from
    // inside a platform callback that may not start operations (see later).
    void browseNow();
    // Runs `call` from the event loop, unless the search has changed by then or the back-end is
    // gone.
    void later(std::function<void()> call);

private:
    struct Resolution {
        std::unique_ptr<Operation> operation;
        QTimer* timeout = nullptr;
    };
    enum class Failure {
        none,
        // Queued for the sink, not told yet: a browse that starts before it is told drops it.
        queued,
        told,
    };

    void tryBrowse();
    void couldNotBrowse(const QString& why);
    void retry();
    void dropSearch();
    void endResolution(ServiceHandle handle);
    [[nodiscard]] static DiscoverySink::ServiceName serviceName(const Sighting& service);
    // Where a service was seen, as the platform names it in the removal too.
    [[nodiscard]] static QByteArray place(const Sighting& service);

    const char* m_backend;
    // Gives queued calls and timers a lifetime: they end with the back-end.
    QObject m_context;
    QTimer m_retry;
    int m_retryMs = firstRetryMs;
    DiscoverySink* m_sink = nullptr;
    QByteArray m_type;
    QByteArray m_domain;
    std::unique_ptr<Operation> m_browse;
    // Counts starts, stops and losses, so that a queued call of an earlier search is dropped.
    quint64 m_search = 0;
    Failure m_failure = Failure::none;
    ServiceHandle m_lastHandle = 0;
    std::unordered_map<ServiceHandle, Sighting> m_found;
    // The handles of each place a service is seen (place()), oldest first: a removal ends one of
    // them alone. A place may hold two: dns_sd names no protocol, and reports a service seen on
    // IPv4 and IPv6 of one interface twice (as Avahi's compatibility library does).
    QHash<QByteArray, QList<ServiceHandle>> m_places;
    std::unordered_map<ServiceHandle, Resolution> m_resolutions;
};
