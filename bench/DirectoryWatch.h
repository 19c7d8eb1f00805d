#pragma once

// Records what happens to the names in one folder (inotify), so a benchmark can tell a rename
// (a moved-from/moved-to pair with one cookie, the inode kept) from a copy (a new file written).

#include "BenchSupport.h"

#include <QDir>
#include <QSocketNotifier>
#include <QString>

#include <memory>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace bench {

class DirectoryWatch {
public:
    struct Event {
        quint32 mask = 0;
        quint32 cookie = 0;
        QString name;
        FileId created; // for IN_CREATE: the new file's identity, taken when the event was read
    };

    explicit DirectoryWatch(QString directory) : m_directory(std::move(directory)) {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return;
        if (inotify_add_watch(m_fd, QFile::encodeName(m_directory).constData(),
                              IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE) < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~DirectoryWatch() {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    [[nodiscard]] bool ok() const { return m_notifier != nullptr; }

    std::vector<Event> take() {
        drain();
        return std::exchange(m_events, {});
    }

    // How a file landed at `finalPath`, judged from the events since the last take().
    struct Landing {
        bool renamed = false;      // a moved-to event for the final name, paired with a moved-from
        QString from;              // the name it was moved from
        bool sameInode = false;    // the final file is the very file created under `from`
        bool finalCreated = false; // the final name was created as a new file (a copy would be)
    };

    Landing landing(const QString& finalPath) {
        const QString finalName = QFileInfo(finalPath).fileName();
        const std::vector<Event> events = take();
        Landing result;
        for (const Event& to : events) {
            if ((to.mask & IN_CREATE) && to.name == finalName)
                result.finalCreated = true;
            if (!(to.mask & IN_MOVED_TO) || to.name != finalName)
                continue;
            for (const Event& from : events)
                if ((from.mask & IN_MOVED_FROM) && from.cookie == to.cookie) {
                    result.renamed = true;
                    result.from = from.name;
                }
        }
        if (result.renamed) {
            const FileId now = fileId(finalPath);
            for (const Event& created : events)
                if ((created.mask & IN_CREATE) && created.name == result.from &&
                    created.created.valid())
                    result.sameInode = created.created == now;
        }
        return result;
    }

private:
    void drain() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            for (ssize_t at = 0; at < n;) {
                const auto* raw = reinterpret_cast<const inotify_event*>(buffer + at);
                Event event;
                event.mask = raw->mask;
                event.cookie = raw->cookie;
                if (raw->len > 0)
                    event.name = QFile::decodeName(raw->name);
                if (raw->mask & IN_CREATE)
                    event.created = fileId(QDir(m_directory).filePath(event.name));
                m_events.push_back(event);
                at += ssize_t(sizeof(inotify_event) + raw->len);
            }
        }
    }

    QString m_directory;
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Event> m_events;
};

} // namespace bench
