/*
 * Carries Unix signals into the Qt event loop: the handler writes the signal number into a socket
 * pair, and a notifier on the other end reads it and emits the matching Qt signal. The pair is
 * global, so only one watcher may exist at a time.
 */
#include "SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1}; // written by the handler, which may touch nothing else

void onSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[0], &byte, 1);
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent) : QObject(parent) {
    // Without the pair no handlers are installed, and the signals keep their earlier effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // One byte per wake-up; if more are waiting, the notifier fires again.
        char byte = 0;
        if (::read(g_fds[1], &byte, 1) != 1)
            return;
        switch (int(byte)) {
        case SIGUSR1:
            emit statsRequested();
            break;
        case SIGUSR2:
            emit revokeRequested();
            break;
        default:
            emit stopRequested();
            break;
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        ::sigaction(number, &action, nullptr);
}

SignalWatcher::~SignalWatcher() {
    // Handlers go first, so none can write to a closed descriptor.
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
        ::signal(number, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}
