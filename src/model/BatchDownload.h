#pragma once

#include "model/SharedResult.h"
#include "protocol/Media.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

class MediaListing;
class MediaSelection;
class Originals;
class PhoneSession;

// Many originals fetched as one batch: the items asked for that are not saved yet, in listed
// order, each through the originals' own download (the same store, index and connections as a
// single press). Only a few run at once, so thousands of items hold no more files open than a
// handful. It can be cancelled (running downloads remove their partial files, finished files stay)
// and tells its progress a few times a second at most: items, bytes, speed and time left.
class BatchDownload : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // "Downloading 3 of 12 · 450 MB of 2.1 GB · 38 MB/s · about 1 min left", empty when idle.
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)
    Q_PROPERTY(int finished READ finished NOTIFY progressChanged)
    Q_PROPERTY(qint64 receivedBytes READ receivedBytes NOTIFY progressChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY progressChanged)
    // The share done, 0 to 1: of the bytes, or of the items while no size is known.
    Q_PROPERTY(double fraction READ fraction NOTIFY progressChanged)
    // What the last downloads came to, once they ended: "Saved to Downloads/Orrila" after one
    // (a press, a drag), "6 originals saved · 1 failed" after a batch. Empty while a batch runs
    // and once the user moves on: the selection changes, another phone is selected.
    Q_PROPERTY(QString doneText READ doneText NOTIFY doneChanged)

public:
    // Downloads with a temporary file at once: the client's four connections and a queue deep
    // enough that the connections stay busy while this thread saves the index (a flush to disk
    // can take milliseconds, in which small originals finish by the dozen). One whose file is in
    // place frees its place while it waits for the index to be saved.
    static constexpr int window = 32;
    static constexpr int tickMs = 250;

    BatchDownload(MediaListing& listing, Originals& originals, MediaSelection& selection,
                  PhoneSession& session, QObject* parent = nullptr);
    ~BatchDownload() override;

    [[nodiscard]] bool running() const { return m_running; }
    [[nodiscard]] QString progressText() const { return m_text; }
    [[nodiscard]] int total() const { return m_total; }
    [[nodiscard]] int finished() const { return m_finished; }
    [[nodiscard]] qint64 receivedBytes() const;
    [[nodiscard]] qint64 totalBytes() const { return m_totalBytes; }
    [[nodiscard]] double fraction() const;
    [[nodiscard]] QString doneText() const { return m_done; }

    // The selected items (Enter, Ctrl+D, the selection bar, the context menu). Once the batch
    // ends, what it saved leaves the selection, so what stays selected is what failed; a selection
    // saved already is said so at once.
    Q_INVOKABLE int downloadSelection();
    // Adds the listed items with these ids that are neither saved nor in the batch already, in
    // listed order, and starts them; answers how many were added.
    int download(const QSet<qint64>& ids);
    // Every listed item's file, in listed order, once all are on disk (fetching what is missing
    // as part of the batch). Throws the first failure.
    QCoro::Task<QList<QUrl>> files(QSet<qint64> ids);
    Q_INVOKABLE void cancel();
    // Where doneText points: the file saved by one download, shown in the file manager, else the
    // folder.
    Q_INVOKABLE void showDone();
    // Everything waiting ends as cancelled, nothing else is touched: as a selection ends (the
    // session's selectionEnding) and at the end of the application.
    void reset();

signals:
    void runningChanged();
    void progressChanged();
    void doneChanged();

private:
    using Entry = std::shared_ptr<SharedResult<QUrl>>;

    void pump();
    QCoro::Task<void> run(Media media, Entry entry, quint64 generation);
    enum class Ending { saved, failed, cancelled };
    void itemEnded(const Media& media, Ending ending);
    // The batch is over: it is said, and what it saved of the selection leaves it.
    void conclude();
    void setDone(QString text, std::optional<Media> savedOne = std::nullopt);
    void updateProgress();
    void setRunning(bool running);
    [[nodiscard]] std::optional<double> rate(qint64 received);
    // The items of the batch whose bytes are arriving or have arrived, not yet counted finished.
    [[nodiscard]] int begun() const;

    MediaListing& m_listing;
    Originals& m_originals;
    MediaSelection& m_selection;
    PhoneSession& m_session;
    std::deque<std::pair<Media, Entry>> m_queue;
    QHash<qint64, Entry> m_entries;
    QHash<qint64, Media> m_inFlight;
    // Those of m_inFlight that may still hold a temporary file.
    QSet<qint64> m_holding;
    // Bumped by reset(): downloads of an earlier batch leave this one alone.
    quint64 m_generation = 0;
    bool m_running = false;
    int m_total = 0;
    int m_finished = 0;
    qint64 m_totalBytes = 0;
    qint64 m_doneBytes = 0;
    // The items asked for since the batch started, those saved before included.
    QSet<qint64> m_asked;
    // The batch was asked for the selection, which it then changes.
    bool m_forSelection = false;
    int m_failed = 0;
    int m_cancelled = 0;
    QString m_done;
    // The one file doneText speaks of, if one download saved it.
    std::optional<Media> m_savedOne;
    QString m_text;
    QTimer m_tick;
    QElapsedTimer m_clock;
    // (milliseconds since the start, bytes received) of the last few seconds.
    std::deque<std::pair<qint64, qint64>> m_samples;
};
