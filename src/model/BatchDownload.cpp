/*
 * Fetches a set of originals through a queue and turns their states into progress, speed and a
 * closing text. download() fills the queue, and pump() starts items while fewer than window of
 * them may hold a temporary file. Each run() waits for one file, settles the entry it shares with
 * files(), then calls itemEnded(), which pumps again and concludes the batch once nothing is
 * queued or in flight. cancel() still leads to a conclusion with counts, while reset() drops
 * everything at once and bumps the generation, so that older runs leave the counters alone.
 */
#include "model/BatchDownload.h"

#include "model/ChangeNotifier.h"
#include "model/Log.h"
#include "model/MediaListing.h"
#include "model/MediaSelection.h"
#include "model/Originals.h"
#include "model/PhoneSession.h"
#include "model/TransferText.h"
#include "protocol/Errors.h"

#include <QPointer>
#include <algorithm>

namespace {
// The speed is measured over this much of the recent past, so it follows changes within seconds
// but does not jump with every report.
constexpr qint64 rateWindowMs = 5000;
// No speed is shown before the batch has run this long: a few milliseconds of data would give a
// wild figure.
constexpr qint64 firstRateMs = 1000;
} // namespace

BatchDownload::BatchDownload(MediaListing& listing, Originals& originals, MediaSelection& selection,
                             PhoneSession& session, QObject* parent)
    : QObject(parent), m_listing(listing), m_originals(originals), m_selection(selection),
      m_session(session) {
    m_tick.setInterval(tickMs);
    connect(&m_tick, &QTimer::timeout, this, &BatchDownload::updateProgress);
    connect(&session, &PhoneSession::selectionEnding, this, &BatchDownload::reset);
    // Its file goes into place right after, before anything else runs.
    connect(&originals, &Originals::written, this, [this](qint64 id) {
        // Only an id the batch was holding frees a place; files written for other downloads start
        // nothing here.
        if (m_holding.remove(id))
            pump();
    });
    // A download of its own, not the batch's.
    connect(&originals, &Originals::newlySaved, this, [this](const Media& media) {
        if (!m_running && !m_inFlight.contains(media.id))
            setDone(TransferText::savedOne(), media);
    });
    // The user moved on.
    connect(&selection, &MediaSelection::changed, this, [this] { setDone({}); });
}

BatchDownload::~BatchDownload() {
    reset();
}

qint64 BatchDownload::receivedBytes() const {
    qint64 bytes = m_doneBytes;
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it)
        bytes += std::clamp<qint64>(m_originals.received(it.key()), 0, it->size);
    return bytes;
}

int BatchDownload::begun() const {
    // Queued here or waiting for one of the client's connections, an item has no bytes yet; one
    // whose file is in place waits only for the index.
    int count = 0;
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
        if (m_originals.received(it.key()) > 0 || !m_holding.contains(it.key()))
            ++count;
    }
    return count;
}

double BatchDownload::fraction() const {
    // Failed and cancelled items leave m_totalBytes, so the share can still reach 1. With no sizes
    // known, 3 of 12 items finished gives 0.25.
    if (m_totalBytes > 0)
        return std::clamp(double(receivedBytes()) / double(m_totalBytes), 0.0, 1.0);
    return m_total > 0 ? double(m_finished) / double(m_total) : 0.0;
}

int BatchDownload::downloadSelection() {
    const int added = download(m_selection.ids());
    if (!m_running && !m_asked.isEmpty()) {
        // Nothing left to fetch: all of it was saved before.
        m_forSelection = true;
        conclude();
    } else if (m_running) {
        // The mark holds for the whole batch: if the selection joins one already running, items
        // asked for earlier leave the selection too once saved.
        m_forSelection = true;
    }
    return added;
}

int BatchDownload::download(const QSet<qint64>& ids) {
    // Cleared even when the call returns early below, so downloadSelection() cannot conclude on
    // ids left from an earlier request.
    if (!m_running)
        m_asked.clear();
    if (ids.isEmpty() || !m_session.client())
        return 0;
    // A call during a running batch joins it and adds to its totals; only an idle one starts the
    // counts and the clock again.
    if (!m_running) {
        m_total = 0;
        m_finished = 0;
        m_totalBytes = 0;
        m_doneBytes = 0;
        m_failed = 0;
        m_cancelled = 0;
        m_forSelection = false;
        m_samples.clear();
        m_clock.start();
    }
    int added = 0;
    for (const Media& media : m_listing.items()) {
        if (!ids.contains(media.id))
            continue;
        // Noted before the saved check, so the closing count covers files already there: 5 asked
        // for with 2 saved before ends as 5 saved, though only 3 were fetched.
        m_asked.insert(media.id);
        if (m_entries.contains(media.id) || m_originals.savedFile(media))
            continue;
        // One result shared by the queue, the running download and whoever waits in files().
        auto entry = std::make_shared<SharedResult<QUrl>>();
        m_entries.insert(media.id, entry);
        m_queue.emplace_back(media, std::move(entry));
        ++m_total;
        m_totalBytes += std::max<qint64>(0, media.size);
        ++added;
    }
    if (added == 0)
        return 0;
    setDone({});
    setRunning(true);
    pump();
    updateProgress();
    return added;
}

void BatchDownload::pump() {
    // The limit counts m_holding, not m_inFlight. With 32 running and 5 of them written, 27 hold a
    // place, so 5 more start and 37 are in flight.
    while (m_holding.size() < window && !m_queue.empty()) {
        auto [media, entry] = std::move(m_queue.front());
        m_queue.pop_front();
        // Registered before run(), which executes in place up to its first suspension and may
        // already need the item in these tables.
        m_inFlight.insert(media.id, media);
        m_holding.insert(media.id);
        run(media, std::move(entry), m_generation);
    }
}

QCoro::Task<void> BatchDownload::run(Media media, Entry entry, quint64 generation) {
    // The coroutine can outlive the batch, so no member may be used after the await until this
    // pointer has been checked.
    QPointer<BatchDownload> self(this);
    // The originals may cancel their downloads as a selection ends before the batch hears of it:
    // an item ended then starts nothing on the old phone.
    const QUuid selection = m_session.generation();
    QUrl url;
    std::exception_ptr error;
    try {
        url = co_await m_originals.localFile(media);
    } catch (...) {
        error = std::current_exception();
        qCDebug(lcModel) << "Batch item not fetched:" << describe(error);
    }
    // reset() may have failed the entry already; a result is set only once.
    if (!entry->isDone()) {
        if (error)
            entry->fail(error);
        else
            entry->succeed(url);
    }
    // The waiters resumed above may have ended the batch or the model.
    if (!self || m_generation != generation || m_session.generation() != selection)
        co_return;
    itemEnded(media, !error                  ? Ending::saved
                     : isCancellation(error) ? Ending::cancelled
                                             : Ending::failed);
}

void BatchDownload::itemEnded(const Media& media, Ending ending) {
    m_inFlight.remove(media.id);
    // A download that failed was not necessarily reported as written; without this its place would
    // stay taken.
    m_holding.remove(media.id);
    m_entries.remove(media.id);
    ++m_finished;
    if (ending == Ending::saved)
        m_doneBytes += std::max<qint64>(0, media.size);
    else
        m_totalBytes -= std::max<qint64>(0, media.size); // not coming: out of the total
    m_failed += ending == Ending::failed ? 1 : 0;
    m_cancelled += ending == Ending::cancelled ? 1 : 0;
    // Refilled before the test below, so the batch ends only when there is nothing left to start.
    pump();
    if (m_inFlight.isEmpty() && m_queue.empty()) {
        conclude();
        setRunning(false);
        updateProgress();
    }
}

void BatchDownload::conclude() {
    QSet<qint64> saved;
    for (const qint64 id : std::as_const(m_asked)) {
        if (m_originals.isSaved(id))
            saved.insert(id);
    }
    // Done before the text is set: a change of the selection clears doneText, which would wipe the
    // new words.
    if (m_forSelection)
        m_selection.remove(saved);
    setDone(TransferText::batchDone(int(saved.size()), m_failed, m_cancelled));
    m_asked.clear();
}

void BatchDownload::setDone(QString text, std::optional<Media> savedOne) {
    // Replaced on every call, so showDone() falls back to the folder unless the current text
    // speaks of a single file.
    m_savedOne = std::move(savedOne);
    updateProperty(*this, m_done, std::move(text), &BatchDownload::doneChanged);
}

void BatchDownload::showDone() {
    if (m_savedOne)
        m_originals.reveal(*m_savedOne);
    else
        m_originals.showDownloads();
}

QCoro::Task<QList<QUrl>> BatchDownload::files(QSet<qint64> ids) {
    download(ids);
    QList<std::pair<qint64, Entry>> waits;
    QList<QUrl> urls;
    QSet<qint64> seen;
    for (const Media& media : m_listing.items()) {
        if (!ids.contains(media.id) || seen.contains(media.id))
            continue;
        seen.insert(media.id);
        if (const std::optional<QUrl> url = m_originals.savedFile(media)) {
            urls.append(*url);
            continue;
        }
        Entry entry = m_entries.value(media.id);
        // Neither saved nor in the batch, as when there is no client and download() added nothing.
        if (!entry)
            throw MediaFailure::invalidResponse();
        // An empty URL keeps the item's place in listed order. With only the second of three
        // saved, indexes 0 and 2 are filled in below.
        urls.append(QUrl());
        waits.append({qsizetype(urls.size() - 1), entry});
    }
    // From here only the coroutine's own locals are used, and waits keeps the entries alive after
    // the batch has dropped them.
    for (auto& [index, entry] : waits)
        urls[index] = co_await entry->wait();
    co_return urls;
}

void BatchDownload::cancel() {
    // Waiting items never start; running ones stop and remove their partial files.
    const auto queued = std::exchange(m_queue, {});
    for (const auto& [media, entry] : queued) {
        m_entries.remove(media.id);
        if (!entry->isDone())
            entry->fail(std::make_exception_ptr(TaskCancelled()));
        // Items that never started leave the totals altogether, unlike running ones, which
        // itemEnded() counts as finished.
        m_totalBytes -= std::max<qint64>(0, media.size);
        --m_total;
        ++m_cancelled;
    }
    // A copy of the keys, since an item that ends during the loop is removed from m_inFlight.
    const QList<qint64> running = m_inFlight.keys();
    for (qint64 id : running)
        m_originals.cancelDownload(id);
    // With downloads still in flight, the last one to end concludes instead. m_running is tested
    // so that a batch they have already concluded is not concluded twice.
    if (m_inFlight.isEmpty() && m_running) {
        conclude();
        setRunning(false);
    }
    updateProgress();
}

void BatchDownload::reset() {
    // Bumped before the entries fail, so a run resumed from here on sees that its batch is over.
    ++m_generation;
    m_queue.clear();
    m_inFlight.clear();
    m_holding.clear();
    // Taken out first: failing an entry resumes its waiters, which may call back into the batch.
    const auto entries = std::exchange(m_entries, {});
    for (const Entry& entry : entries)
        if (!entry->isDone())
            entry->fail(std::make_exception_ptr(TaskCancelled()));
    m_total = m_finished = 0;
    m_totalBytes = m_doneBytes = 0;
    m_asked.clear();
    setDone({});
    setRunning(false);
    updateProgress();
}

void BatchDownload::setRunning(bool running) {
    if (!updateProperty(*this, m_running, running, &BatchDownload::runningChanged))
        return;
    if (running)
        m_tick.start();
    else
        m_tick.stop();
}

std::optional<double> BatchDownload::rate(qint64 received) {
    const qint64 now = m_clock.elapsed();
    m_samples.emplace_back(now, received);
    // Keeps one sample at least the window old as the base. With samples every 250 ms from 0, at
    // 5250 the one at 0 goes and the speed is measured from 250, over 5000 ms.
    while (m_samples.size() > 2 && now - m_samples[1].first >= rateWindowMs)
        m_samples.pop_front();
    const auto& [then, before] = m_samples.front();
    if (now < firstRateMs || now - then <= 0)
        return std::nullopt;
    return double(received - before) * 1000.0 / double(now - then);
}

void BatchDownload::updateProgress() {
    QString text;
    if (m_running) {
        const qint64 received = receivedBytes();
        // Names the item being worked on: 2 finished and none begun still reads as 3 of 12, and
        // the cap keeps the last from reading 13.
        text = TransferText::batchLine(std::min(m_total, m_finished + std::max(1, begun())),
                                       m_total, received, m_totalBytes, rate(received));
    }
    if (text != m_text)
        m_text = std::move(text);
    // The figures move even when the words do not (bytes below the shown precision).
    emit progressChanged();
}
