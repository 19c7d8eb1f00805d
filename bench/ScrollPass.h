#pragma once

// Scrolls a view one step per frame and measures each frame from an event loop that the frame
// itself ends (no polling, no sleep between frames): the interval between frames, the main
// thread's CPU time over each (the frame's own work: the step, layout, building tiles, syncing and
// painting), the process's CPU over the pass, and how many delegates the view built and destroyed.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>

namespace bench {

inline double cpuMs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5)));
}

// Counts the delegates a view builds and destroys: every item that becomes a child of its content
// item, or of a row there (a list of rows of tiles), and passes `isDelegate`, from the moment it
// appears until it is destroyed.
class DelegateCounter : public QObject {
public:
    DelegateCounter(QQuickItem* content, std::function<bool(QQuickItem*)> isDelegate)
        : m_isDelegate(std::move(isDelegate)) {
        watch(content, true);
    }
    qint64 built() const { return m_built; }
    qint64 destroyed() const { return m_destroyed; }
    // Delegates alive and visible now (pooled ones are hidden, or sit in a hidden row).
    qint64 shown() const {
        qint64 count = 0;
        for (auto it = m_known.cbegin(); it != m_known.cend(); ++it)
            if (it.key()->isVisible())
                ++count;
        return count;
    }

private:
    void watch(QQuickItem* container, bool rows) {
        connect(container, &QQuickItem::childrenChanged, this,
                [this, container, rows] { look(container, rows); });
        look(container, rows);
    }
    void look(QQuickItem* container, bool rows) {
        for (QQuickItem* item : container->childItems()) {
            if (m_known.contains(item) || m_rows.contains(item))
                continue;
            if (!m_isDelegate(item)) {
                if (rows) {
                    m_rows.insert(item, true);
                    connect(item, &QObject::destroyed, this, [this, item] { m_rows.remove(item); });
                    watch(item, false);
                }
                continue;
            }
            m_known.insert(item, true);
            ++m_built;
            connect(item, &QObject::destroyed, this, [this, item] {
                m_known.remove(item);
                ++m_destroyed;
            });
        }
    }

    std::function<bool(QQuickItem*)> m_isDelegate;
    QHash<QQuickItem*, bool> m_known;
    QHash<QQuickItem*, bool> m_rows;
    qint64 m_built = 0;
    qint64 m_destroyed = 0;
};

struct ScrollPass {
    QList<double> intervals; // ms between one frame and the next
    QList<double> work;      // ms of main-thread CPU from one frame to the next
    double processCpuMs = 0; // every thread of this process over the pass
    qint64 ms = 0;
    qint64 built = 0;
    qint64 destroyed = 0;
    qint64 mostShown = 0; // the most delegates shown at once, seen every 50th frame
};

// Scrolls `view` (a Flickable) from `from` to `to` by `by` points a frame. `everyFifty` runs
// outside the measured work every 50th frame (sampling memory, say).
inline ScrollPass scrollPass(QQuickWindow* window, QQuickItem* view, DelegateCounter& delegates,
                             double from, double to, double by,
                             const std::function<void()>& everyFifty = {}) {
    ScrollPass pass;
    QEventLoop loop;
    QElapsedTimer interval;
    QElapsedTimer wall;
    double workStart = 0;
    int frame = 0;
    double last = from;
    const qint64 builtBefore = delegates.built();
    const qint64 destroyedBefore = delegates.destroyed();
    view->setProperty("contentY", from);
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        const double cpu = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        if (interval.isValid()) {
            pass.intervals.append(double(interval.nsecsElapsed()) / 1e6);
            pass.work.append(cpu - workStart);
        }
        interval.restart();
        if (++frame % 50 == 0) {
            pass.mostShown = std::max(pass.mostShown, delegates.shown());
            if (everyFifty)
                everyFifty();
        }
        // A list view's origin moves as it lays out rows far from the first: its end may come
        // before `to`. A step that did not move the view ends the pass too.
        const double at = view->property("contentY").toDouble();
        const double y = at + by;
        const bool stuck = frame > 1 && at == last;
        last = at;
        if (stuck || (by > 0 ? y >= to : y <= to)) {
            loop.quit();
            return;
        }
        workStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        view->setProperty("contentY", y);
        window->update();
    });
    QTimer::singleShot(30 * 60 * 1000, &loop, &QEventLoop::quit);
    const double processStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    wall.start();
    window->update();
    loop.exec();
    pass.ms = wall.elapsed();
    pass.processCpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    QObject::disconnect(connection);
    pass.built = delegates.built() - builtBefore;
    pass.destroyed = delegates.destroyed() - destroyedBefore;
    return pass;
}

} // namespace bench
