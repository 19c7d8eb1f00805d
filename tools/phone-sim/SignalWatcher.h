#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT/SIGTERM, SIGUSR1 and SIGUSR2 into Qt signals on the main thread (a self-pipe: the
// handler only writes one byte).
class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void stopRequested();
    void statsRequested();
    void revokeRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};
