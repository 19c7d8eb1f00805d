// Originals: one download however many callers wait, the folder and its index, and every way a
// download can end.
#include "support/LogCapture.h"
#include "support/ModelFixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <sys/stat.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Used for hold, replyWith and count alike, so that all three concern the same request; id 1 gives
// "/v1/media/1/original".
QString originalPath(qint64 id) {
    return QStringLiteral("/v1/media/%1/original").arg(id);
}

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes also proves
// that the file is there.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file type and keeps the permission bits: a regular file's 0100644 becomes
// 0644. A failed stat gives 0, so an expected mode other than 0 also proves that the path exists.
mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's umask for one scope.
class Umask {
public:
    // umask sets the new mask and returns the old one in a single call. The mask belongs to the
    // whole process, so files made by the code under test get it as long as this object lives.
    explicit Umask(mode_t mask) : m_previous(::umask(mask)) {}
    ~Umask() { ::umask(m_previous); }
    // A copy would restore the old mask a second time, perhaps over one set in between.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_previous;
};

// Opening for writing empties a file that is already there. A failed assertion leaves only this
// helper, not the calling test. The bytes are on disk on return, because the destructor of QFile
// flushes and closes it.
void write(const QString& path, const QByteArray& data) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}
// Takes away, from the calling thread only, the capabilities that let root pass file permission
// checks, so a folder without search permission refuses look-ups whoever runs the test.
class WithoutPermissionOverride {
public:
    // Version 3 of the capability interface spreads the sets over two 32-bit structures, hence the
    // arrays of two. A pid of 0 means the calling thread.
    WithoutPermissionOverride() {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        // If the current set cannot be read, m_dropped stays false and the destructor leaves the
        // thread as it is.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Work on a copy, because the destructor needs m_saved unchanged.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // The quotient picks the structure and the remainder the bit: CAP_DAC_OVERRIDE is 1 and
        // CAP_DAC_READ_SEARCH is 2, so bits 1 and 2 of the first structure are cleared. Only the
        // effective set changes; the permitted set still holds both, which is what allows the
        // destructor to raise them again.
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[capability / 32].effective &= ~(1u << (capability % 32));
        // This also succeeds for an ordinary user, who has neither capability to lose, so
        // dropped() means that the override is out of effect and not that it was there before.
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverride() {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
    // To be asserted before relying on a refusal: with the capability still in effect, root would
    // pass the permission check and the expected error would not come.
    [[nodiscard]] bool dropped() const { return m_dropped; }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
} // namespace

// The store at its boundary, counting what the model asks of it.
class CountingStore : public OriginalStore {
public:
    using OriginalStore::OriginalStore;
    // OnePressIsOneStoreCall expects this count to stay at 0 even when fetch answers from what is
    // already saved, so fetch must not come through this override.
    [[nodiscard]] std::optional<QUrl> existing(const Media& media,
                                               const QString& identity) const override {
        ++lookups;
        return OriginalStore::existing(media, identity);
    }
    // Not a coroutine itself, so the count rises at the call, before anyone awaits the returned
    // task.
    [[nodiscard]] QCoro::Task<QUrl> fetch(Media media, QString identity, Write write) override {
        ++fetches;
        return OriginalStore::fetch(std::move(media), std::move(identity), std::move(write));
    }
    // Mutable because existing() is const and still has to count.
    mutable int lookups = 0;
    int fetches = 0;
};

// Fixture with a model already paired to a fake phone that lists two originals of different sizes.
class OriginalsTest : public ModelFixture {
protected:
    // The media are in place before pairing, so whatever pairing reads from the phone already has
    // both items. A failed assertion here keeps the test body from running.
    void SetUp() override {
        ModelFixture::SetUp();
        phone.media = {FakePhone::item(1, 5000), FakePhone::item(2, 1234)};
        ASSERT_TRUE(pairWith(phone));
    }
    // Has to match the identity the model hands to its store; with any other text indexed() would
    // find nothing for an original that was saved.
    [[nodiscard]] QString identity() const {
        return phone.phone().id + QLatin1Char(':') + phone.phone().fingerprint;
    }
    // A new store for each call answers from the index on disk, not from what the model's own
    // store holds in memory.
    [[nodiscard]] std::optional<QUrl> indexed(const Media& media) const {
        return OriginalStore(folder()).existing(media, identity());
    }
    FakePhone phone;
};

// Three callers overlap on one held download: prepare starts it, localFile and reveal join it. One
// request and one file must serve them all.
TEST_F(OriginalsTest, OneDownloadServesPressDragAndReveal) {
    const Media item = phone.media[0];
    // Held before the first call, or the answer could arrive before the other two callers have
    // joined.
    phone.hold(originalPath(1));
    QSignalSpy cached(model->originals(), &Originals::savedChanged);
    QSignalSpy downloading(model->originals(), &Originals::downloadingChanged);

    model->originals()->prepare(item);
    ASSERT_TRUE(phone.waitForHeld());
    // Kept as a task and awaited only after the release, since it cannot end while the phone holds
    // the answer.
    auto drag = model->originals()->localFile(item);
    model->originals()->reveal(item);
    EXPECT_TRUE(model->originals()->isDownloading(1));
    EXPECT_EQ(model->originals()->downloadingCount(), 1);
    phone.release();

    const QUrl url = await(std::move(drag));
    // reveal returns nothing to await, so its effect on the file manager has to be polled for.
    ASSERT_TRUE(waitUntil([&] { return files->revealed.size() == 1; }));
    EXPECT_EQ(files->revealed.first(), url);
    EXPECT_EQ(phone.count(originalPath(1)), 1);
    EXPECT_EQ(url, QUrl::fromLocalFile(folder() + QStringLiteral("/IMG_1.jpg")));
    EXPECT_EQ(model->originals()->savedFile(1).value_or(QUrl()), url);
    EXPECT_EQ(cached.count(), 1);
    EXPECT_FALSE(model->originals()->isDownloading(1));
    // Two changes for three callers: item 1 enters the set of downloads once and leaves it once.
    EXPECT_EQ(downloading.count(), 2);

    // The file is exactly what the phone served, and the index names it.
    EXPECT_EQ(contents(url.toLocalFile()), FakePhone::originalBytes(item));
    EXPECT_EQ(indexed(item), url);
    // The full list also shows that no temporary file stayed behind.
    EXPECT_EQ(folderEntries(),
              (QStringList{QStringLiteral(".orrila-index.json"), QStringLiteral("IMG_1.jpg")}));
}

// A press goes down to the store once and comes back once with the file; a press of a saved
// original costs the same one call and no request.
TEST_F(OriginalsTest, OnePressIsOneStoreCall) {
    // Borrowed: the model owns the store, so this pointer is valid only as long as that model.
    CountingStore* store = nullptr;
    makeStore = [&](const QString& path) {
        auto counting = std::make_unique<CountingStore>(path);
        store = counting.get();
        return counting;
    };
    // The factory is set before this call because the model made in SetUp already has its store.
    makeModel();
    ASSERT_TRUE(pairWith(phone));
    ASSERT_NE(store, nullptr);
    // Pairing may have asked the store something already; the counts start from the press.
    store->lookups = store->fetches = 0;
    QSignalSpy saved(model->originals(), &Originals::savedChanged);

    model->originals()->prepare(phone.media[0]);
    ASSERT_TRUE(waitUntil([&] { return saved.count() == 1; }));
    EXPECT_EQ(store->fetches, 1);
    EXPECT_EQ(store->lookups, 0);
    EXPECT_EQ(phone.count(originalPath(1)), 1);

    model->originals()->prepare(phone.media[0]);
    // Checked without waiting: the second press reaches the store before prepare returns.
    EXPECT_EQ(store->fetches, 2);
    EXPECT_EQ(store->lookups, 0);
    EXPECT_EQ(phone.count(originalPath(1)), 1);
    EXPECT_EQ(model->originals()->savedFile(phone.media[0]),
              QUrl::fromLocalFile(folder() + QStringLiteral("/IMG_1.jpg")));
}

// A finished original gets 0666 less the umask: 022 gives 0644 and 002 gives 0664. The index stays
// at 0600 under both masks.
TEST_F(OriginalsTest, SavedOriginalsGetTheUmasksModeAndTheIndexStaysPrivate) {
    struct Case {
        mode_t umask;
        mode_t expected;
    };
    const QList<Case> cases{{022, 0644}, {002, 0664}};
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Umask umask(cases[i].umask);
        const Media item = phone.media[i];
        // In the second round the folder already has the index and the first original, whose mode
        // is public by then. Taking them out leaves just what the new download made.
        const QStringList before = folderEntries();
        phone.hold(originalPath(item.id));
        model->originals()->prepare(item);
        ASSERT_TRUE(phone.waitForHeld());
        // What this download put in the folder stays the owner's until it is in place.
        QStringList added = folderEntries();
        added.removeIf([&](const QString& name) { return before.contains(name); });
        EXPECT_FALSE(added.isEmpty());
        // Bits 077 are those of group and others; none may be set while the bytes are still
        // arriving.
        for (const QString& name : std::as_const(added))
            EXPECT_EQ(modeOf(QDir(folder()).filePath(name)) & 077, 0u) << name.toStdString();
        phone.release();
        ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(item.id); }));
        const QString saved = model->originals()->savedFile(item.id).value_or(QUrl()).toLocalFile();
        // std::oct prints the mask in the notation of the table if the check fails.
        EXPECT_EQ(modeOf(saved), cases[i].expected) << std::oct << cases[i].umask;
        EXPECT_EQ(modeOf(QDir(folder()).filePath(QStringLiteral(".orrila-index.json"))), 0600u);
    }
}

// The second model shares no memory with the first, so the folder's index is what lets it find the
// file. The phone stays the same object and its count runs on, hence 1 and not 0.
TEST_F(OriginalsTest, OriginalOfAnEarlierRunIsFoundWithoutRequest) {
    const QUrl url = await(model->originals()->localFile(phone.media[0]));
    makeModel();
    ASSERT_TRUE(pairWith(phone));
    QSignalSpy downloading(model->originals(), &Originals::downloadingChanged);
    EXPECT_EQ(await(model->originals()->localFile(phone.media[0])), url);
    EXPECT_EQ(phone.count(originalPath(1)), 1);
    EXPECT_EQ(downloading.count(), 0);
    EXPECT_TRUE(model->originals()->isSaved(1));
}

// The index key includes the identity, so the same item from another phone is not found and is
// fetched again. The first file still has its name, which pushes the second to "(2)".
TEST_F(OriginalsTest, PhoneWithAnotherIdentityFetchesAgainUnderANewName) {
    const QUrl first = await(model->originals()->localFile(phone.media[0]));
    FakePhone other(true);
    other.media = phone.media;
    QSettings().clear(); // a phone id seen for the first time with this certificate
    ASSERT_TRUE(pairWith(other));
    const QUrl second = await(model->originals()->localFile(other.media[0]));
    EXPECT_EQ(other.count(originalPath(1)), 1);
    EXPECT_EQ(second.fileName(), "IMG_1 (2).jpg");
    EXPECT_EQ(contents(first.toLocalFile()), contents(second.toLocalFile()));
}

// The phone is released only after the selection has changed, so the answer meets a download that
// was already cancelled.
TEST_F(OriginalsTest, SelectingDuringADownloadCancelsItAndLeavesNoFile) {
    phone.hold(originalPath(1));
    auto download = model->originals()->localFile(phone.media[0]);
    ASSERT_TRUE(phone.waitForHeld());
    QSignalSpy message(model->session(), &PhoneSession::messageChanged);

    model->select(phone.phone());
    phone.release();
    // Any exception will do; the test does not tie itself to the type a cancelled download ends
    // with.
    EXPECT_THROW(await(std::move(download)), std::exception);
    // Gives late work time to show itself, since the checks below are all that something did not
    // happen.
    QTest::qWait(50);
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_FALSE(indexed(phone.media[0]));
    EXPECT_TRUE(BrowserModelTestAccess::saved(*model).isEmpty());
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
    // Giving up a download by selecting is no error, so the user is told nothing.
    EXPECT_EQ(message.count(), 0);
}

// Once the bytes are complete a change of selection no longer throws the file away: it is put in
// place and indexed and the caller gets its URL, but the new selection does not list it as saved.
TEST_F(OriginalsTest, DownloadFinishingAsTheSelectionChangesIsKeptButNotShown) {
    const Media item = phone.media[0];
    // Right after its bytes are written, before the file is put in place and the caller resumes.
    const QMetaObject::Connection written =
        QObject::connect(model->originals(), &Originals::written, model.get(),
                         [&](qint64) { model->select(phone.phone()); });
    QSignalSpy cached(model->originals(), &Originals::savedChanged);

    const QUrl url = await(model->originals()->localFile(item));
    EXPECT_EQ(contents(url.toLocalFile()), FakePhone::originalBytes(item));
    EXPECT_EQ(indexed(item), url);
    EXPECT_TRUE(BrowserModelTestAccess::saved(*model).isEmpty());
    EXPECT_EQ(cached.count(), 0);
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_FALSE(model->session()->paired());

    // The next selection starts from the index, not from a download.
    QObject::disconnect(written);
    ASSERT_TRUE(pairWith(phone));
    // Comes from the index written above, which is why the phone's count is still 1.
    EXPECT_EQ(await(model->originals()->localFile(item)), url);
    EXPECT_EQ(phone.count(originalPath(1)), 1);
}

TEST_F(OriginalsTest, APhoneThatGoesMidDownloadIsSaidInWords) {
    const Media item = phone.media[0];
    // The answer ends 100 bytes before the length it announced, so the transfer itself breaks,
    // unlike a complete answer of the wrong size.
    TestResponse cut{200, FakePhone::originalBytes(item), {}};
    cut.truncateBy = 100;
    phone.replyWith(originalPath(1), cut);
    EXPECT_THROW(await(model->originals()->localFile(item)), TransportError);
    EXPECT_EQ(model->session()->message(),
              "The connection to your phone was lost. Keep Orrila open on your phone and on the "
              "same Wi-Fi, then try again.");
    // libcurl's own text, kept for a bug report.
    EXPECT_TRUE(model->session()
                    ->property("messageDetails")
                    .toString()
                    .startsWith(u"transfer closed with 100 bytes remaining"))
        << model->session()->property("messageDetails").toString().toStdString();
    EXPECT_FALSE(model->originals()->isSaved(1));
}

// The answer is complete but one byte short of the listed size, 4999 instead of 5000, so the
// failure is a MediaFailure and not a TransportError. Both waiters share the one request and both
// get its error.
TEST_F(OriginalsTest, WrongSizeFailsForEveryWaiterAndLeavesNoFile) {
    const Media item = phone.media[0];
    phone.replyWith(originalPath(1),
                    TestResponse{200, FakePhone::originalBytes(item).chopped(1), {}});
    phone.hold(originalPath(1));
    auto first = model->originals()->localFile(item);
    ASSERT_TRUE(phone.waitForHeld());
    auto second = model->originals()->localFile(item);
    phone.release();
    EXPECT_THROW(await(std::move(first)), MediaFailure);
    EXPECT_THROW(await(std::move(second)), MediaFailure);
    EXPECT_EQ(model->session()->message(), "The phone sent an invalid response.");
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
    EXPECT_FALSE(model->originals()->isSaved(1));

    // Nothing remembers the failure: asking again downloads again.
    phone.clearOverrides();
    const QUrl url = await(model->originals()->localFile(item));
    // One request for the two failed waiters and one for the new attempt.
    EXPECT_EQ(phone.count(originalPath(1)), 2);
    EXPECT_EQ(url.fileName(), "IMG_1.jpg");
}

TEST_F(OriginalsTest, UnusableFolderFailsWithoutRequestAndSaysWhy) {
    const LogCapture log;
    // A regular file where the folder should be: it cannot be created, whoever runs the test.
    write(folder(), "not a folder");
    // Counts from here on would show a download that began, though the folder has to fail before
    // any request.
    QSignalSpy message(model->session(), &PhoneSession::messageChanged);
    QSignalSpy downloading(model->originals(), &Originals::downloadingChanged);
    EXPECT_THROW(await(model->originals()->localFile(phone.media[0])), FileError);
    EXPECT_EQ(model->session()->message(), folder() + ": Not a directory");
    // A press and a reveal say so too (selecting again empties the message in between).
    for (const auto& start :
         {std::function<void()>([&] { model->originals()->prepare(phone.media[1]); }),
          std::function<void()>([&] { model->originals()->reveal(phone.media[1]); })}) {
        model->select(phone.phone());
        ASSERT_TRUE(model->session()->message().isEmpty());
        start();
        // Neither call hands back a task, so the message is what tells that the attempt has ended.
        EXPECT_TRUE(waitUntil([&] { return !model->session()->message().isEmpty(); }));
        EXPECT_EQ(model->session()->message(), folder() + ": Not a directory");
    }
    // Opening the folder stays silent when it cannot be had; only the trace says why.
    model->select(phone.phone());
    model->originals()->showDownloads();
    QTest::qWait(50);
    EXPECT_TRUE(model->session()->message().isEmpty());
    const QString why = folder() + ": Not a directory";
    EXPECT_TRUE(log.has("orrila.model", QtWarningMsg, {"Downloads folder not shown", why}));
    EXPECT_TRUE(log.has("orrila.model", QtDebugMsg, {"Prepared original not available", why}));
    EXPECT_TRUE(log.has("orrila.model", QtDebugMsg, {"Nothing to reveal", why}));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/")), 0);
    // The obstacle itself is left as it was, neither removed nor overwritten.
    EXPECT_EQ(contents(folder()), "not a folder");
    EXPECT_EQ(downloading.count(), 0);
    EXPECT_TRUE(files->revealed.isEmpty());
    EXPECT_TRUE(files->opened.isEmpty());
}

// The name is checked before the phone is asked, so a refused look-up ends the attempt with no
// request and no download shown.
TEST_F(OriginalsTest, NameThatCannotBeCheckedIsShownAndNothingIsWritten) {
    // The folder exists but may not be searched: looking up a name fails with EACCES, not ENOENT.
    model->originals()->showDownloads();
    const QByteArray native = QFile::encodeName(folder());
    // Read and write without search: the folder can be listed, but no name inside it can be looked
    // up.
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    const QString expected = folder() + QStringLiteral("/IMG_1.jpg: Permission denied");
    QSignalSpy downloading(model->originals(), &Originals::downloadingChanged);
    {
        // Kept to this block, so the thread has its old rights back before the folder is opened up
        // again.
        const WithoutPermissionOverride unprivileged;
        ASSERT_TRUE(unprivileged.dropped());
        // A press.
        model->originals()->prepare(phone.media[0]);
        EXPECT_TRUE(waitUntil([&] { return !model->session()->message().isEmpty(); }));
        EXPECT_EQ(model->session()->message(), expected);
        // A drag waits on the same call and gets the same error.
        model->select(phone.phone());
        ASSERT_TRUE(model->session()->message().isEmpty());
        // Caught by hand instead of with EXPECT_THROW, because the text of the error is checked
        // too.
        try {
            [[maybe_unused]] const QUrl url = await(model->originals()->localFile(phone.media[0]));
            ADD_FAILURE() << "a name that could not be checked was used";
        } catch (const FileError& error) {
            EXPECT_EQ(error.description(), expected);
        }
        EXPECT_EQ(model->session()->message(), expected);
    }
    // Restored before folderEntries() and indexed() look inside; both need a folder that can be
    // searched.
    ASSERT_EQ(::chmod(native.constData(), 0700), 0);
    EXPECT_EQ(phone.count(originalPath(1)), 0);
    EXPECT_EQ(downloading.count(), 0);
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
    EXPECT_TRUE(folderEntries().isEmpty());
    EXPECT_FALSE(indexed(phone.media[0]));

    // With the permission back, the original is fetched under the first name.
    ASSERT_TRUE(pairWith(phone));
    const QUrl url = await(model->originals()->localFile(phone.media[0]));
    EXPECT_EQ(url.fileName(), "IMG_1.jpg");
}

// A reserved name is not yet a file, so another program can create one there during the download.
// The move into place must then fail and not overwrite it.
TEST_F(OriginalsTest, FileThatAppearedAtTheReservedNameIsNeverReplaced) {
    phone.hold(originalPath(1));
    auto download = model->originals()->localFile(phone.media[0]);
    ASSERT_TRUE(phone.waitForHeld());
    write(folder() + QStringLiteral("/IMG_1.jpg"), "mine");
    phone.release();

    EXPECT_THROW(await(std::move(download)), FileError);
    EXPECT_TRUE(model->session()->message().contains(QStringLiteral("File exists")));
    // No temporary file and no index either: the folder has just the other program's file.
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("IMG_1.jpg")});
    EXPECT_EQ(contents(folder() + QStringLiteral("/IMG_1.jpg")), "mine");
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
    EXPECT_FALSE(indexed(phone.media[0]));

    const QUrl url = await(model->originals()->localFile(phone.media[0]));
    // The name is now taken on disk, so the next attempt moves on to the second one.
    EXPECT_EQ(url.fileName(), "IMG_1 (2).jpg");
}

TEST_F(OriginalsTest, UnauthorizedDownloadUnpairs) {
    // Changed after pairing, so the token the model holds is refused with 401.
    phone.token = QStringLiteral("another");
    EXPECT_THROW(await(model->originals()->localFile(phone.media[0])), MediaFailure);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_EQ(model->session()->message(), "Phone unavailable (401). Open Orrila on your phone.");
    EXPECT_TRUE(folderEntries().isEmpty());
}

// The folder is made on demand; nothing before this call has created it.
TEST_F(OriginalsTest, ShowDownloadsCreatesAndOpensTheFolder) {
    ASSERT_FALSE(QFileInfo::exists(folder()));
    model->originals()->showDownloads();
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    ASSERT_EQ(files->opened.size(), 1);
    // Takes off one trailing slash if there is one, so "/x/" and "/x" compare alike.
    EXPECT_EQ(files->opened.first().toLocalFile().chopped(
                  files->opened.first().toLocalFile().endsWith(u'/') ? 1 : 0),
              folder());
}

// Four calls but three signals: setting preparing a second time changes nothing and is not
// announced.
TEST_F(OriginalsTest, DragStatusTexts) {
    QSignalSpy changed(model->drag(), &DragHints::dragMessageChanged);
    model->drag()->setDragStatus(DragHints::DragStatus::preparing);
    EXPECT_EQ(model->drag()->dragMessage(), "Downloading original. Keep holding to drag.");
    model->drag()->setDragStatus(DragHints::DragStatus::preparing);
    model->drag()->setDragStatus(DragHints::DragStatus::ready);
    EXPECT_EQ(model->drag()->dragMessage(), "Original ready. Drag again to share.");
    model->drag()->setDragStatus(DragHints::DragStatus::idle);
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    EXPECT_EQ(changed.count(), 3);
}

// With no phone selected the task is already finished when it is returned. It fails with
// invalidResponse, and the session shows no message.
TEST(OriginalsWithoutPhone, LocalFileFailsQuietly) {
    // Declared before the model, so the folder outlives the store that uses it.
    QTemporaryDir downloads;
    BrowserModel model(std::make_unique<OriginalStore>(downloads.path()),
                       std::make_unique<PhoneDiscovery>(std::make_unique<FakeDiscoveryBackend>()),
                       std::make_unique<FakeFileManager>(), std::make_unique<FakeClipboard>());
    auto task = model.originals()->localFile(FakePhone::item(1));
    ASSERT_TRUE(task.isReady());
    bool failed = false;
    try {
        [[maybe_unused]] const QUrl url = await(std::move(task));
    } catch (const MediaFailure& failure) {
        failed = failure.kind() == MediaFailure::Kind::invalidResponse;
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(model.session()->message().isEmpty());
}
