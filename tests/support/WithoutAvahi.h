#pragma once

#include <QByteArray>
#include <QString>
#include <utility>

// Runs one test of this program again in a child process that sees a desktop without the Avahi
// daemon: no system bus at all, or a private system bus on which nobody owns Avahi's name. The
// system bus address is read once per process, hence the child.
namespace WithoutAvahi {

struct ChildRun {
    bool busStarted = true;
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// `marker` is set in the child's environment (to `markerValue`) so that it takes the child's path.
[[nodiscard]] ChildRun runChild(bool withBus, const QString& gtestFilter,
                                std::pair<QString, QString> marker, int timeoutMs);

} // namespace WithoutAvahi
