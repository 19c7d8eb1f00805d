/*
 * Drives the store of originals directly, with no model and no phone. OriginalStoreSteps takes the
 * single steps of reserving a name, remembering a file and releasing the name, while whole fetches
 * run through PendingTask, with HeldWrite stopping one midway. The folder on disk is the state
 * that counts: a second OriginalStore opened on the same path shows what was really saved, as
 * opposed to what the first still has in memory. Later tests cover faulty indexes, the key digest,
 * names that have to be mended, leftovers of a killed run and the writer of private files.
 */
#include "protocol/Errors.h"
#include "store/FileMove.h"
#include "store/IndexFile.h"
#include "store/OriginalStore.h"
#include "store/PrivateFileWriter.h"
#include "support/OriginalStoreSteps.h"
#include "support/PendingTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <coroutine>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The added time is fixed by default because it is part of the index key, along with the id, the
// size and the last part of the name; two calls with equal arguments thus describe the same
// original.
Media item(qint64 id, const QString& name, qint64 size = 5, qint64 added = 1700000000) {
    Media m;
    m.id = id;
    m.name = name;
    m.mime = QStringLiteral("image/jpeg");
    m.size = size;
    m.added = added;
    return m;
}

// Both identities share the part before the colon and differ in the 64 characters after it, so a
// test using both shows that this part alone keeps entries apart.
const QString phoneA = QStringLiteral("a1:") + QString(64, u'a');
const QString phoneB = QStringLiteral("a1:") + QString(64, u'b');

// Uses lstat, so a link is reported as itself and not as its target. A path that is missing gives
// 0.
mode_t permissions(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// Replaces what the file held before. Its assertions leave only this helper, so a test goes on
// after a failure here.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Gives no bytes for a file that cannot be opened, the same as for an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A missing or malformed index comes out as an object of size 0.
QJsonObject indexObject(const QString& root) {
    return QJsonDocument::fromJson(readFile(root + u"/.orrila-index.json"_qs)).object();
}

// Gives every test a temporary folder of its own, in which the store's folder does not exist yet.
class OriginalStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    // Two missing levels, so the first reserve has to make both.
    QString root() const { return folder.path() + u"/Downloads/Orrila"_qs; }
    QString at(const QString& name) const { return root() + u'/' + name; }
    // For tests that put files in place before a store makes the folder itself.
    void makeRoot() const { ASSERT_TRUE(QDir().mkpath(root())); }

    QTemporaryDir folder;
};

// Sets the process's umask for one scope.
class Umask {
public:
    // Sets the new mask and keeps the old one in a single call; the mask applies to the whole
    // process until the destructor puts the old one back.
    explicit Umask(mode_t mask) : m_before(::umask(mask)) {}
    ~Umask() { ::umask(m_before); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_before;
};

// Opening a store and looking something up must leave the disk untouched; the first reserve makes
// the folders but writes neither the file nor the index.
TEST_F(OriginalStoreTest, firstRunCreatesNothingUntilTheFirstReserve) {
    // Set so that the parent's mode is predictable: 0777 less 022 is 0755.
    const Umask mask(022);
    OriginalStore store(root());
    EXPECT_EQ(store.root(), root());
    EXPECT_EQ(store.existing(item(1, u"IMG_0001.jpg"_qs), phoneA), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(folder.path() + u"/Downloads"_qs));

    // Only the part after the last slash becomes the file name; the phone's folders are dropped.
    const QUrl url = OriginalStoreSteps::reserve(store, item(1, u"DCIM/Camera/IMG_0001.jpg"_qs));
    EXPECT_EQ(url, QUrl::fromLocalFile(at(u"IMG_0001.jpg"_qs)));
    // A missing parent as mkdir -p makes it; the folder itself is private.
    EXPECT_EQ(permissions(folder.path() + u"/Downloads"_qs), 0755u);
    // Compared with 0755 of the parent, this shows that the mode of the folder itself is not left
    // to the umask.
    EXPECT_EQ(permissions(root()), 0700u);
    EXPECT_FALSE(QFileInfo::exists(url.toLocalFile())); // only the name is taken
    EXPECT_FALSE(QFileInfo::exists(at(OriginalStore::indexName())));
}

// The masks 002, 027 and 077 give the parent 0775, 0750 and 0700, while the store's folder stays
// at 0700 and the index at 0600 under each of them.
TEST_F(OriginalStoreTest, theFolderIsPrivateItsParentsFollowTheUmaskAndTheIndexStaysPrivate) {
    for (const mode_t mask : {mode_t(002), mode_t(027), mode_t(077)}) {
        SCOPED_TRACE(mask);
        QTemporaryDir home;
        const QString path = home.path() + u"/Downloads/Orrila"_qs;
        // Set after the temporary folder is made, so the mask affects just what the store and the
        // steps below create.
        const Umask scoped(mask);
        OriginalStore store(path);
        // The size matches the four bytes of "data" written below.
        const Media media = item(1, u"IMG_0001.jpg"_qs, 4);
        const QUrl url = OriginalStoreSteps::reserve(store, media);
        EXPECT_EQ(permissions(path), 0700u);
        EXPECT_EQ(permissions(home.path() + u"/Downloads"_qs), 0777u & ~mask);
        writeFile(url.toLocalFile(), "data");
        OriginalStoreSteps::remember(store, media, phoneA, url);
        EXPECT_EQ(permissions(path + u"/.orrila-index.json"_qs), 0600u);
    }
}

// A mode the user chose for an existing folder is kept; 0700 is for folders the store makes
// itself.
TEST_F(OriginalStoreTest, directoryURLLeavesAnExistingFolderAlone) {
    makeRoot();
    ASSERT_EQ(::chmod(QFile::encodeName(root()).constData(), 0755), 0);
    OriginalStore store(root());
    EXPECT_EQ(store.directoryURL(), QUrl::fromLocalFile(root()));
    EXPECT_EQ(permissions(root()), 0755u);
}

TEST_F(OriginalStoreTest, folderThatCannotBeMadeFailsWithTheSystemsTextAndReservesNothing) {
    // A regular file where the parent should be makes the creation fail with "Not a directory",
    // whoever runs the test.
    writeFile(folder.path() + u"/Downloads"_qs, "not a folder");
    OriginalStore store(root());
    try {
        store.directoryURL();
        FAIL() << "a folder under a file was made";
    } catch (const FileError& error) {
        EXPECT_TRUE(error.description().contains(u"Not a directory"))
            << error.description().toStdString();
    }
    EXPECT_THROW(OriginalStoreSteps::reserve(store, item(1, u"IMG_0001.jpg"_qs)), FileError);

    // Once the folder can be made, the first name is still free: the failed call took nothing.
    ASSERT_TRUE(QFile::remove(folder.path() + u"/Downloads"_qs));
    EXPECT_EQ(OriginalStoreSteps::reserve(store, item(1, u"IMG_0001.jpg"_qs)).fileName(),
              u"IMG_0001.jpg"_qs);
}

// Each case fills a folder, reserves names for other items and then checks the one name the store
// gives out. The name must be free on disk and among the reservations at once.
TEST_F(OriginalStoreTest, reserveSkipsNamesTakenOnDiskOrInFlight) {
    enum class Kind { file, folder, danglingLink };
    struct Present {
        QString name;
        Kind kind = Kind::file;
    };
    // Describes what lies in the folder, what is reserved already and which name must result.
    struct Case {
        const char* what;
        QList<Present> present;
        QStringList reservedBefore; // names of other items reserved and not released
        Media media;
        QString expected;
    };
    // In "disk and flight" the file takes the plain name and the other item's reservation takes
    // "(2)", so the item under test gets "(3)". The number goes before the last extension:
    // "archive.tar.gz" becomes "archive.tar (2).gz". A name whose only dot is at its start or its
    // end counts as having no extension. The index's own name, a name of ".." and an empty name
    // are replaced by "media-" and the id.
    const Case cases[] = {
        {"free name", {}, {}, item(1, u"IMG_0001.jpg"_qs), u"IMG_0001.jpg"_qs},
        {"second in flight",
         {},
         {u"IMG_0001.jpg"_qs},
         item(2, u"IMG_0001.jpg"_qs),
         u"IMG_0001 (2).jpg"_qs},
        {"both on disk",
         {{u"IMG_0001.jpg"_qs}, {u"IMG_0001 (2).jpg"_qs}},
         {},
         item(1, u"IMG_0001.jpg"_qs),
         u"IMG_0001 (3).jpg"_qs},
        {"disk and flight",
         {{u"IMG_0001.jpg"_qs}},
         {u"IMG_0001.jpg"_qs},
         item(3, u"IMG_0001.jpg"_qs),
         u"IMG_0001 (3).jpg"_qs},
        {"index name", {}, {}, item(42, u"DCIM/.orrila-index.json"_qs), u"media-42.json"_qs},
        {"index name taken",
         {{u"media-42.json"_qs}},
         {},
         item(42, u".orrila-index.json"_qs),
         u"media-42 (2).json"_qs},
        {"index name differs in case",
         {},
         {},
         item(42, u".Orrila-Index.json"_qs),
         u".Orrila-Index.json"_qs},
        {"no extension", {{u"scan"_qs}}, {}, item(1, u"scan"_qs), u"scan (2)"_qs},
        {"no extension twice",
         {{u"scan"_qs}, {u"scan (2)"_qs}},
         {},
         item(1, u"scan"_qs),
         u"scan (3)"_qs},
        {"last extension only",
         {{u"archive.tar.gz"_qs}},
         {},
         item(1, u"archive.tar.gz"_qs),
         u"archive.tar (2).gz"_qs},
        {"leading dot only", {{u".profile"_qs}}, {}, item(1, u".profile"_qs), u".profile (2)"_qs},
        {"trailing dot", {{u"notes."_qs}}, {}, item(1, u"notes."_qs), u"notes. (2)"_qs},
        {"folder takes a name",
         {{u"IMG.jpg"_qs, Kind::folder}},
         {},
         item(1, u"IMG.jpg"_qs),
         u"IMG (2).jpg"_qs},
        {"dangling link takes a name",
         {{u"IMG.jpg"_qs, Kind::danglingLink}},
         {},
         item(1, u"IMG.jpg"_qs),
         u"IMG (2).jpg"_qs},
        {"dot dot name", {}, {}, item(5, u"a/.."_qs), u"media-5"_qs},
        {"negative id", {}, {}, item(-7, u""_qs), u"media--7"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case, so no file or reservation reaches the next one.
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString caseRoot = scratch.path() + u"/Orrila"_qs;
        ASSERT_TRUE(QDir().mkpath(caseRoot));
        for (const Present& p : c.present) {
            const QString path = caseRoot + u'/' + p.name;
            switch (p.kind) {
            case Kind::file:
                writeFile(path, "x");
                break;
            case Kind::folder:
                ASSERT_TRUE(QDir().mkdir(path));
                break;
            case Kind::danglingLink:
                // The target does not exist, so a check that follows links would call the name
                // free; the link itself has to count as taking it.
                ASSERT_TRUE(QFile::link(caseRoot + u"/nowhere"_qs, path));
                break;
            }
        }
        OriginalStore store(caseRoot);
        // Ids from 1000 on differ from those in the table, so the reservations belong to other
        // items.
        qint64 otherId = 1000;
        for (const QString& name : c.reservedBefore)
            OriginalStoreSteps::reserve(store, item(otherId++, name));
        const QUrl url = OriginalStoreSteps::reserve(store, c.media);
        EXPECT_EQ(url, QUrl::fromLocalFile(caseRoot + u'/' + c.expected));
        // The name is a real, creatable file in the folder.
        writeFile(url.toLocalFile(), "y");
        // Holds only if the chosen name has no part leading to another folder.
        EXPECT_EQ(QFileInfo(url.toLocalFile()).absolutePath(), caseRoot);
    }
}

// Releasing a URL that was never reserved, or an empty one, must not free anything: the third item
// still gets "(3)".
TEST_F(OriginalStoreTest, releaseGivesANameBackAndIgnoresUnknownURLs) {
    OriginalStore store(root());
    const QUrl first = OriginalStoreSteps::reserve(store, item(1, u"IMG_0001.jpg"_qs));
    const QUrl second = OriginalStoreSteps::reserve(store, item(2, u"IMG_0001.jpg"_qs));
    EXPECT_EQ(second.fileName(), u"IMG_0001 (2).jpg"_qs);

    OriginalStoreSteps::release(store, QUrl::fromLocalFile(at(u"never-reserved.jpg"_qs)));
    OriginalStoreSteps::release(store, QUrl());
    EXPECT_EQ(OriginalStoreSteps::reserve(store, item(3, u"IMG_0001.jpg"_qs)).fileName(),
              u"IMG_0001 (3).jpg"_qs);

    OriginalStoreSteps::release(store, first);
    // The lowest free name is given out again, although "(2)" and "(3)" are still reserved.
    EXPECT_EQ(OriginalStoreSteps::reserve(store, item(4, u"IMG_0001.jpg"_qs)), first);
}

// The hidden names in the folder: a save's temporary file, the index.
QStringList hiddenIn(const QString& root) {
    return QDir(root).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(u".orrila-"_qs);
}

// A flock belongs to the open file and not to the process, so this second open conflicts with a
// lock the store took in the same process. LOCK_NB makes it answer at once instead of waiting.
bool lockedByAnother(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // If the lock is granted after all, closing the descriptor gives it up again.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return locked;
}

// One fetch: the write fills a hidden, private, locked file beside a free name; the file then lies
// under that name, shared and indexed. A second fetch answers with it and writes nothing.
TEST_F(OriginalStoreTest, aFetchedOriginalLiesUnderItsNameSharedAndIndexed) {
    // Makes the final mode 0640, that is 0666 less 027, while the temporary file is at 0600
    // whatever the mask.
    const Umask mask(027);
    const Media media = item(1, u"DCIM/IMG_1.jpg"_qs, 5);
    OriginalStore store(root());
    int writes = 0;
    // Runs in the middle of the fetch, so its checks see the folder as it is while bytes arrive.
    // It captures by reference and is used again below, so it lives as long as the test.
    const auto write = [&](int file) -> QCoro::Task<void> {
        ++writes;
        EXPECT_FALSE(QFileInfo::exists(at(u"IMG_1.jpg"_qs)));
        const QStringList parts = hiddenIn(root());
        EXPECT_EQ(parts.size(), 1);
        // Guards the index into the list. ASSERT_EQ cannot end the body here, since it expands to
        // a plain return, which a coroutine may not have.
        if (parts.size() == 1) {
            EXPECT_TRUE(parts[0].endsWith(u".part"_qs)) << parts[0].toStdString();
            EXPECT_EQ(permissions(at(parts[0])), 0600u);
            EXPECT_TRUE(lockedByAnother(at(parts[0])));
        }
        // Five bytes, the size the item was listed with.
        EXPECT_EQ(::write(file, "hello", 5), 5);
        co_return;
    };
    PendingTask fetch(store.fetch(media, phoneA, write));
    ASSERT_TRUE(fetch.wait());
    ASSERT_FALSE(fetch.failed()) << describe(fetch.error()).toStdString();
    const QUrl url = QUrl::fromLocalFile(at(u"IMG_1.jpg"_qs));
    EXPECT_EQ(fetch.value(), url);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(readFile(at(u"IMG_1.jpg"_qs)), "hello");
    EXPECT_EQ(permissions(at(u"IMG_1.jpg"_qs)), 0640u);
    // The temporary file is gone; the index is the one hidden file left.
    EXPECT_EQ(hiddenIn(root()), QStringList{OriginalStore::indexName()});
    // A new store reads the index from disk, so the entry was saved by the time the fetch ended.
    EXPECT_EQ(OriginalStore(root()).existing(media, phoneA), url);

    // Passes the same write, whose counter would show a second run. It stays at 1, as the saved
    // file answers.
    PendingTask again(store.fetch(media, phoneA, write));
    ASSERT_TRUE(again.wait());
    EXPECT_EQ(again.value(), url);
    EXPECT_EQ(writes, 1);
}

// A write that gives up leaves nothing: no temporary file, no record, the name free again.
TEST_F(OriginalStoreTest, aFetchWhoseWriteFailsLeavesNothing) {
    const Media media = item(1, u"IMG_1.jpg"_qs, 5);
    OriginalStore store(root());
    // The co_return after the throw is what makes this lambda a coroutine. Without it the
    // exception would leave the call itself and not be carried by the returned task.
    PendingTask fetch(store.fetch(media, phoneA, [](int file) -> QCoro::Task<void> {
        EXPECT_EQ(::write(file, "hel", 3), 3);
        throw MediaFailure::invalidResponse();
        co_return;
    }));
    ASSERT_TRUE(fetch.wait());
    EXPECT_TRUE(fetch.failed());
    // Asking for the value throws the stored error again, with the type the write threw.
    EXPECT_THROW(fetch.value(), MediaFailure);
    EXPECT_TRUE(hiddenIn(root()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(at(u"IMG_1.jpg"_qs)));
    EXPECT_EQ(store.existing(media, phoneA), std::nullopt);
    // Getting the plain name shows that nothing holds it, neither a file nor a reservation.
    EXPECT_EQ(OriginalStoreSteps::reserve(store, media).fileName(), u"IMG_1.jpg"_qs);
}

// A write that waits until it is let go, then writes its bytes, or fails.
class HeldWrite {
public:
    explicit HeldWrite(QByteArray bytes) : m_bytes(std::move(bytes)) {}

    // The function returned keeps a pointer to this object, so the HeldWrite must outlive the
    // fetch that runs it. The tests declare it first for that reason.
    [[nodiscard]] OriginalStore::Write write() {
        return [this](int file) -> QCoro::Task<void> {
            // Noted before the wait, so started() is already true while the write is held.
            m_file = file;
            // Stops here until letGo() resumes it; whether to fail is read only afterwards.
            co_await Wait{*this};
            if (m_fail)
                throw MediaFailure::invalidResponse();
            EXPECT_EQ(::write(file, m_bytes.constData(), size_t(m_bytes.size())), m_bytes.size());
        };
    }
    [[nodiscard]] bool started() const { return m_file >= 0; }
    // The choice is stored before resuming, since the write continues inside resume() and reads it
    // there. With nothing waiting the call just sets the flag.
    void letGo(bool fail = false) {
        m_fail = fail;
        // The handle is cleared before it is resumed, so a second letGo() cannot resume the same
        // wait again.
        if (const auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

private:
    // Suspends without exception and leaves the handle with its HeldWrite; nothing but letGo()
    // resumes it.
    struct Wait {
        HeldWrite& held;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { held.m_waiter = waiter; }
        void await_resume() const noexcept {}
    };

    QByteArray m_bytes;
    // Negative until a write has begun, because 0 is a valid descriptor.
    int m_file = -1;
    bool m_fail = false;
    std::coroutine_handle<> m_waiter;
};

// Two ways for one original to fail: the write gives up, then the name is taken on disk before the
// move. Neither leaves a file or a record of its own.
TEST_F(OriginalStoreTest, aFetchGivenUpRemovesItsFileAndFreesItsName) {
    const Media media = item(1, u"IMG_1.jpg"_qs, 5);
    OriginalStore store(root());
    {
        // Declared before the fetch and so destroyed after it, as the write points back to it.
        HeldWrite held("hel");
        PendingTask fetch(store.fetch(media, phoneA, held.write()));
        ASSERT_TRUE(held.started());
        // The held fetch has no file under its final name yet, but its reservation already turns
        // the second item away to "(2)".
        EXPECT_EQ(OriginalStoreSteps::reserve(store, item(2, u"IMG_1.jpg"_qs)).fileName(),
                  u"IMG_1 (2).jpg"_qs);
        held.letGo(true);
        ASSERT_TRUE(fetch.wait());
        EXPECT_TRUE(fetch.failed());
    }
    EXPECT_TRUE(hiddenIn(root()).isEmpty());
    EXPECT_EQ(store.existing(media, phoneA), std::nullopt);

    // A name taken on disk meanwhile is never replaced: the fetch fails and nothing is indexed.
    HeldWrite held("hello");
    PendingTask fetch(store.fetch(media, phoneA, held.write()));
    ASSERT_TRUE(held.started());
    // The name freed above is the one taken again.
    writeFile(at(u"IMG_1.jpg"_qs), "someone else's");
    held.letGo();
    ASSERT_TRUE(fetch.wait());
    EXPECT_TRUE(fetch.failed());
    EXPECT_EQ(readFile(at(u"IMG_1.jpg"_qs)), "someone else's");
    EXPECT_TRUE(hiddenIn(root()).isEmpty());
    EXPECT_EQ(store.existing(media, phoneA), std::nullopt);
}

// A download may end after the model and its store are gone: its fetch touches nothing of the
// store then, and its file goes.
TEST_F(OriginalStoreTest, aFetchOutlivingItsStoreOnlyRemovesItsFile) {
    auto store = std::make_unique<OriginalStore>(root());
    HeldWrite held("hello");
    PendingTask fetch(store->fetch(item(1, u"IMG_1.jpg"_qs), phoneA, held.write()));
    ASSERT_TRUE(held.started());
    // Happens while the fetch is suspended in its write. What runs after letGo() must notice that
    // the store is gone.
    store.reset();
    held.letGo();
    ASSERT_TRUE(fetch.wait());
    EXPECT_TRUE(fetch.failed());
    EXPECT_FALSE(QFileInfo::exists(at(u"IMG_1.jpg"_qs)));
    EXPECT_TRUE(hiddenIn(root()).isEmpty());
}

// However the index saves are grouped, a store that goes writes what its fetches wait for and
// lets them end.
TEST_F(OriginalStoreTest, everyFetchEndsWithItsOriginalInTheSavedIndex) {
    auto store = std::make_unique<OriginalStore>(root());
    // Held by pointer, so the objects keep their addresses when the vector grows; each write
    // refers back to its own. Declared before the fetches, they are destroyed after them.
    std::vector<std::unique_ptr<HeldWrite>> writes;
    std::vector<std::unique_ptr<PendingTask<QUrl>>> fetches;
    for (qint64 id = 1; id <= 3; ++id) {
        writes.push_back(std::make_unique<HeldWrite>("x"));
        fetches.push_back(std::make_unique<PendingTask<QUrl>>(
            store->fetch(item(id, u"IMG.jpg"_qs, 1), phoneA, writes.back()->write())));
        ASSERT_TRUE(writes.back()->started());
    }
    // The third is still receiving while the first two land.
    writes[0]->letGo();
    writes[1]->letGo();
    // Forces out an index save that may still be pending. The two fetches are awaited only after
    // this, so they depend on the destructor finishing that save.
    store.reset();
    ASSERT_TRUE(fetches[0]->wait());
    ASSERT_TRUE(fetches[1]->wait());
    ASSERT_FALSE(fetches[0]->failed());
    ASSERT_FALSE(fetches[1]->failed());
    const OriginalStore next(root());
    EXPECT_EQ(next.existing(item(1, u"IMG.jpg"_qs, 1), phoneA), fetches[0]->value());
    EXPECT_EQ(next.existing(item(2, u"IMG.jpg"_qs, 1), phoneA), fetches[1]->value());
    // The third item is still held at this point and must not have been recorded early.
    EXPECT_EQ(next.existing(item(3, u"IMG.jpg"_qs, 1), phoneA), std::nullopt);
    writes[2]->letGo();
    ASSERT_TRUE(fetches[2]->wait());
    EXPECT_TRUE(fetches[2]->failed());
}

// Follows one entry from memory to disk and back: the first store remembers it, the file is
// checked byte by byte and a new store finds it again.
TEST_F(OriginalStoreTest, rememberedOriginalIsFoundByANewStore) {
    const Media media = item(7, u"DCIM/IMG_0007.jpg"_qs, 11);
    // Kept outside the block so it can be compared after the first store is gone.
    QUrl url;
    {
        OriginalStore store(root());
        url = OriginalStoreSteps::reserve(store, media);
        writeFile(url.toLocalFile(), "hello world");
        OriginalStoreSteps::remember(store, media, phoneA, url);
        // The reservation ends here; from now on the file itself takes the name.
        OriginalStoreSteps::release(store, url);
        EXPECT_EQ(store.existing(media, phoneA), url);
    }
    const QString index = at(OriginalStore::indexName());
    EXPECT_EQ(permissions(index), 0600u);
    const QByteArray bytes = readFile(index);
    // No blanks or line breaks: the index is compact JSON. The file name used here has no space
    // that could upset the check.
    EXPECT_FALSE(bytes.contains(' ') || bytes.contains('\n')) << bytes.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    ASSERT_EQ(object.size(), 1);
    const QJsonObject entry = object.value(OriginalStore::key(media, phoneA)).toObject();
    EXPECT_EQ(entry.value(u"fileName"_qs).toString(), u"IMG_0007.jpg"_qs);
    EXPECT_EQ(entry.value(u"size"_qs).toInteger(), 11);

    OriginalStore reopened(root());
    EXPECT_EQ(reopened.existing(media, phoneA), url);
    // Another identity makes another key, so the same item from the second phone is unknown.
    EXPECT_EQ(reopened.existing(media, phoneB), std::nullopt);
    // The same item listed again with another size is another key.
    EXPECT_EQ(reopened.existing(item(7, u"DCIM/IMG_0007.jpg"_qs, 12), phoneA), std::nullopt);
}

// One item under two identities leads to two files and two entries, and neither replaces the
// other.
TEST_F(OriginalStoreTest, twoIdentitiesKeepTwoEntries) {
    const Media media = item(7, u"IMG_0007.jpg"_qs, 3);
    OriginalStore store(root());
    const QUrl first = OriginalStoreSteps::reserve(store, media);
    writeFile(first.toLocalFile(), "abc");
    OriginalStoreSteps::remember(store, media, phoneA, first);
    // The first file and its reservation both still hold the plain name, so this URL differs from
    // the first.
    const QUrl second = OriginalStoreSteps::reserve(store, media);
    writeFile(second.toLocalFile(), "abc");
    OriginalStoreSteps::remember(store, media, phoneB, second);

    EXPECT_NE(OriginalStore::key(media, phoneA), OriginalStore::key(media, phoneB));
    EXPECT_EQ(indexObject(root()).size(), 2);
    OriginalStore reopened(root());
    EXPECT_EQ(reopened.existing(media, phoneA), first);
    EXPECT_EQ(reopened.existing(media, phoneB), second);
}

// An entry in the index is not enough: the name must be a plain one in the folder, and what lies
// there must be a regular file of the recorded size.
TEST_F(OriginalStoreTest, existingTrustsOnlyAnIntactRegularFileUnderASafeName) {
    const Media media = item(9, u"IMG_0009.jpg"_qs, 5);
    // What happened to the file after the entry was written; none leaves it with its five bytes.
    enum class Damage { none, truncated, grown, symlink, folder, missing };
    struct Case {
        const char* what;
        QString fileName; // as written into the index
        Damage damage;
        bool found;
    };
    // The rows with Damage::none and a strange name have an intact IMG_0009.jpg beside them, so it
    // is the name that must be refused. With the NUL, a C function would read just "IMG_0009.jpg"
    // and find that very file.
    const Case cases[] = {
        {"intact", u"IMG_0009.jpg"_qs, Damage::none, true},
        {"truncated", u"IMG_0009.jpg"_qs, Damage::truncated, false},
        {"replaced by a bigger file", u"IMG_0009.jpg"_qs, Damage::grown, false},
        {"symbolic link to a file of the right size", u"IMG_0009.jpg"_qs, Damage::symlink, false},
        {"folder", u"IMG_0009.jpg"_qs, Damage::folder, false},
        {"missing", u"IMG_0009.jpg"_qs, Damage::missing, false},
        {"slash", u"sub/IMG_0009.jpg"_qs, Damage::none, false},
        {"dot dot", u".."_qs, Damage::none, false},
        {"dot", u"."_qs, Damage::none, false},
        {"empty", u""_qs, Damage::none, false},
        {"NUL cuts the name short", u"IMG_0009.jpg\u0000.txt"_qs, Damage::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString caseRoot = scratch.path();
        // A file of the right size wherever a careless lookup could land.
        ASSERT_TRUE(QDir(caseRoot).mkdir(u"sub"_qs));
        // Five bytes like the entry says, so a look-up that went into the subfolder would not be
        // stopped by the size.
        writeFile(caseRoot + u"/sub/IMG_0009.jpg"_qs, "12345");
        writeFile(caseRoot + u"/elsewhere.jpg"_qs, "12345");
        const QString path = caseRoot + u"/IMG_0009.jpg"_qs;
        switch (c.damage) {
        case Damage::none:
            writeFile(path, "12345");
            break;
        case Damage::truncated:
            writeFile(path, "123");
            break;
        case Damage::grown:
            writeFile(path, "123456");
            break;
        case Damage::symlink:
            // The target has the right size as well; only the fact that this is a link can make
            // the store refuse it.
            ASSERT_TRUE(QFile::link(caseRoot + u"/elsewhere.jpg"_qs, path));
            break;
        case Damage::folder:
            ASSERT_TRUE(QDir(caseRoot).mkdir(u"IMG_0009.jpg"_qs));
            break;
        case Damage::missing:
            break;
        }
        // Built by hand, because the store itself would not write such names.
        const QJsonObject index{{OriginalStore::key(media, phoneA),
                                 QJsonObject{{u"fileName"_qs, c.fileName}, {u"size"_qs, 5}}}};
        // In place before the store is made, which then meets it as it would an index from an
        // earlier run.
        writeFile(caseRoot + u"/.orrila-index.json"_qs,
                  QJsonDocument(index).toJson(QJsonDocument::Compact));
        const OriginalStore store(caseRoot);
        if (c.found)
            EXPECT_EQ(store.existing(media, phoneA), QUrl::fromLocalFile(path));
        else
            EXPECT_EQ(store.existing(media, phoneA), std::nullopt);
    }
}

// One bad entry condemns the whole index, good entries included, and the next save starts again
// from nothing but the new entry.
TEST_F(OriginalStoreTest, aFaultyIndexIsIgnoredWholeAndRewrittenByTheNextRemember) {
    const Media kept = item(1, u"kept.jpg"_qs, 5);
    const QString keptKey = OriginalStore::key(kept, phoneA);
    // The good entry, which most cases put beside a faulty one to show that it is dropped as well.
    const QString good = u"{\"fileName\":\"kept.jpg\",\"size\":5}"_qs;
    struct Case {
        const char* what;
        QString index;
        bool loads;
    };
    // Unknown members and a size written as 5.0 are accepted. 1.5 is refused as not whole, and
    // 1e19 because the largest signed 64-bit number is about 9.22e18.
    const Case cases[] = {
        {"well formed", u"{\"%1\":%2}"_qs.arg(keptKey, good), true},
        {"extra members ignored",
         u"{\"%1\":{\"fileName\":\"kept.jpg\",\"size\":5,\"note\":[1]}}"_qs.arg(keptKey), true},
        {"whole number written as a double",
         u"{\"%1\":{\"fileName\":\"kept.jpg\",\"size\":5.0}}"_qs.arg(keptKey), true},
        {"not JSON", u"{\"%1\":%2"_qs.arg(keptKey, good), false},
        {"an array", u"[%1]"_qs.arg(good), false},
        {"one entry lacks size",
         u"{\"%1\":%2,\"other\":{\"fileName\":\"x.jpg\"}}"_qs.arg(keptKey, good), false},
        {"size is text",
         u"{\"%1\":%2,\"other\":{\"fileName\":\"x\",\"size\":\"5\"}}"_qs.arg(keptKey, good), false},
        {"size not whole",
         u"{\"%1\":%2,\"other\":{\"fileName\":\"x\",\"size\":1.5}}"_qs.arg(keptKey, good), false},
        {"size beyond 64 bits",
         u"{\"%1\":%2,\"other\":{\"fileName\":\"x\",\"size\":1e19}}"_qs.arg(keptKey, good), false},
        {"fileName not text",
         u"{\"%1\":%2,\"other\":{\"fileName\":7,\"size\":1}}"_qs.arg(keptKey, good), false},
        {"fileName null",
         u"{\"%1\":%2,\"other\":{\"fileName\":null,\"size\":1}}"_qs.arg(keptKey, good), false},
        {"entry not an object", u"{\"%1\":%2,\"other\":5}"_qs.arg(keptKey, good), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString caseRoot = scratch.path();
        // Present with its recorded five bytes, so whether it is found depends on the index alone.
        writeFile(caseRoot + u"/kept.jpg"_qs, "12345");
        writeFile(caseRoot + u"/.orrila-index.json"_qs, c.index.toUtf8());
        OriginalStore store(caseRoot);
        EXPECT_EQ(store.existing(kept, phoneA).has_value(), c.loads);

        const Media next = item(2, u"next.jpg"_qs, 2);
        writeFile(caseRoot + u"/next.jpg"_qs, "ab");
        OriginalStoreSteps::remember(store, next, phoneA,
                                     QUrl::fromLocalFile(caseRoot + u"/next.jpg"_qs));
        const QJsonObject rewritten = indexObject(caseRoot);
        // Two entries if the old index was accepted, the kept one and the new one; otherwise just
        // the new one.
        EXPECT_EQ(rewritten.size(), c.loads ? 2 : 1);
        EXPECT_TRUE(rewritten.contains(OriginalStore::key(next, phoneA)));
        EXPECT_EQ(rewritten.contains(keptKey), c.loads);
    }
}

// Opening a named pipe for reading normally waits for a writer, which would hang the program at
// start. The store must skip the pipe, and its next save puts a regular file there.
TEST_F(OriginalStoreTest, anIndexThatIsNotARegularFileIsIgnored) {
    makeRoot();
    const QString index = at(OriginalStore::indexName());
    // Created before the store, so the pipe is what it finds under the index's name.
    ASSERT_EQ(::mkfifo(QFile::encodeName(index).constData(), 0600), 0);
    const Media media = item(1, u"a.jpg"_qs, 1);
    writeFile(at(u"a.jpg"_qs), "a");
    OriginalStore store(root()); // returns at once instead of waiting for a writer
    EXPECT_EQ(store.existing(media, phoneA), std::nullopt);
    OriginalStoreSteps::remember(store, media, phoneA, QUrl::fromLocalFile(at(u"a.jpg"_qs)));
    EXPECT_EQ(indexObject(root()).size(), 1);
}

// The index is never read through a link (it could name any file, of any size) nor past its
// bound; either is ignored like a corrupt index, and the next save puts a file of its own there.
TEST_F(OriginalStoreTest, anIndexBehindALinkOrPastTheBoundIsIgnored) {
    const Media media = item(1, u"a.jpg"_qs, 1);
    const QString entry =
        u"{\"%1\":{\"fileName\":\"a.jpg\",\"size\":1}}"_qs.arg(OriginalStore::key(media, phoneA));
    const QByteArray valid = entry.toUtf8();
    struct Case {
        const char* what;
        bool viaLink;
        QByteArray bytes;
    };
    // The padding brings the total to exactly maxBytes + 1. Trailing blanks are allowed in JSON,
    // so the size is the one reason to refuse this index; the linked one is valid in itself too.
    const Case cases[] = {
        {"a link to a valid index", true, valid},
        {"a valid index past the bound", false,
         valid + QByteArray(IndexFile::maxBytes + 1 - valid.size(), ' ')},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter makes folders side by side, such as "Orrila1" and "Orrila2", within the
        // fixture's temporary folder.
        const QString caseRoot = root() + QString::number(++number);
        ASSERT_TRUE(QDir().mkpath(caseRoot));
        const QString index = caseRoot + u'/' + OriginalStore::indexName();
        const QString elsewhere = caseRoot + u".elsewhere.json"_qs;
        writeFile(c.viaLink ? elsewhere : index, c.bytes);
        if (c.viaLink) {
            ASSERT_TRUE(QFile::link(elsewhere, index));
        }
        // The file the entry names is there with the right size, so a store that did read the
        // index would find it.
        writeFile(caseRoot + u"/a.jpg"_qs, "a");

        OriginalStore store(caseRoot);
        EXPECT_EQ(store.existing(media, phoneA), std::nullopt);
        const Media next = item(2, u"b.jpg"_qs, 1);
        writeFile(caseRoot + u"/b.jpg"_qs, "b");
        OriginalStoreSteps::remember(store, next, phoneA,
                                     QUrl::fromLocalFile(caseRoot + u"/b.jpg"_qs));
        // The save replaced the link itself and did not write through it; the target's unchanged
        // bytes below confirm this.
        EXPECT_FALSE(QFileInfo(index).isSymLink());
        EXPECT_EQ(indexObject(caseRoot).keys(), QStringList{OriginalStore::key(next, phoneA)});
        if (c.viaLink) {
            EXPECT_EQ(readFile(elsewhere), c.bytes);
        }
    }
}

// The public mode goes on the downloaded file itself: a link put in its place meanwhile makes the
// move fail and leaves the file it names as private as it was.
TEST_F(OriginalStoreTest, aLinkInPlaceOfTheDownloadGetsNoModeAndIsNotMoved) {
    makeRoot();
    const QString secret = folder.path() + u"/secret"_qs;
    writeFile(secret, "private");
    // Starts at 0600, so a mode set through the link would be visible afterwards.
    ASSERT_TRUE(QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner));
    const QString part = at(u".orrila-AbCdEf.part"_qs);
    ASSERT_TRUE(QFile::link(secret, part));

    EXPECT_THROW(moveWithoutReplacing(part, at(u"IMG_1.jpg"_qs)), FileError);
    EXPECT_EQ(permissions(secret), 0600u);
    EXPECT_FALSE(QFileInfo::exists(at(u"IMG_1.jpg"_qs)));
}

// A double holds whole numbers exactly only up to 2^53, so 9223372036854775807 survives only if
// the size is written and read as an integer. No such file exists; remember() records the size it
// is given.
TEST_F(OriginalStoreTest, largestSizesSurviveTheRoundTrip) {
    makeRoot();
    const Media media = item(1, u"big.bin"_qs, std::numeric_limits<qint64>::max());
    {
        OriginalStore store(root());
        OriginalStoreSteps::remember(store, media, phoneA, QUrl::fromLocalFile(at(u"big.bin"_qs)));
    }
    EXPECT_TRUE(readFile(at(OriginalStore::indexName())).contains("9223372036854775807"));
    const QJsonObject entry =
        indexObject(root()).value(OriginalStore::key(media, phoneA)).toObject();
    EXPECT_EQ(entry.value(u"size"_qs).toInteger(), std::numeric_limits<qint64>::max());
}

// A failed save is not passed on as an error: the entry still serves this store, while a new one
// starts without it.
TEST_F(OriginalStoreTest, anIndexThatCannotBeWrittenKeepsTheEntryForThisRun) {
    makeRoot();
    // A folder in the index's place makes every rename over it fail.
    ASSERT_TRUE(QDir(root()).mkdir(OriginalStore::indexName()));
    const Media media = item(1, u"a.jpg"_qs, 1);
    writeFile(at(u"a.jpg"_qs), "a");
    OriginalStore store(root());
    OriginalStoreSteps::remember(store, media, phoneA, QUrl::fromLocalFile(at(u"a.jpg"_qs)));
    // Answered from memory, as the index could not reach the disk.
    EXPECT_EQ(store.existing(media, phoneA), QUrl::fromLocalFile(at(u"a.jpg"_qs)));
    EXPECT_EQ(OriginalStore(root()).existing(media, phoneA), std::nullopt);
    // Just the obstacle and the original are left, so the failed save cleaned up its temporary
    // file.
    EXPECT_EQ(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{u".orrila-index.json"_qs, u"a.jpg"_qs}));
}

// Fixes the exact bytes the key is made from. If any escape or the order of the fields changed,
// indexes already on disk would no longer match and their originals would be fetched again.
TEST(OriginalStoreKey, isTheDigestOfTheHandWrittenCompactJson) {
    // Digests computed independently: printf '%s' '<json>' | sha256sum
    struct Case {
        // Not used in the comparison itself, only printed with a failure, so it can show
        // characters like <DEL> in readable form.
        const char* json; // for the reader
        QString identity;
        Media media;
        const char* digest;
    };
    // The largest id together with the smallest added time, to show that both are written out in
    // full.
    Media extremes =
        item(std::numeric_limits<qint64>::max(), u"x"_qs, 3, std::numeric_limits<qint64>::min());
    const Case cases[] = {
        {R"(["a1:ab12","42","1700000000","123456","IMG_0001.jpg"])", u"a1:ab12"_qs,
         item(42, u"DCIM/Camera/IMG_0001.jpg"_qs, 123456),
         "def2291f27ea00ad4a54ed821101812c582fe28563bc3200374dac91db6ca384"},
        {R"(["b2:ab12","42","1700000000","123456","IMG_0001.jpg"])", u"b2:ab12"_qs,
         item(42, u"IMG_0001.jpg"_qs, 123456),
         "59321288829dfa866902485b6639a7e807f41fb652c920ced11413acc9dde215"},
        {R"(["x\/y:z","-7","-1","0","media--7"])", u"x/y:z"_qs, item(-7, u"/"_qs, 0, -1),
         "d9104059a64647983de9734d77c97dd598659a6bdeaa81e37a52d5812ab7f58a"},
        {R"(["p:f","1","2","3","say \"hi\"\\now.jpg"])", u"p:f"_qs,
         item(1, u"say \"hi\"\\now.jpg"_qs, 3, 2),
         "95d590c3bb271410cb5fa77ba31b75686e5027abaa3f6d51f287d8bc242d5cb2"},
        {R"(["p:f","1","2","3","a\tb\nc\u0001d\u001fe<DEL>.jpg"])", u"p:f"_qs,
         item(1, u"a\tb\nc\u0001d\u001fe\u007f.jpg"_qs, 3, 2),
         "4085c0d374c63de69accad692df539dd61ea0de91d29efeea801c098b464a793"},
        {R"(["p:f","1","2","3","\b\f\r\u0000\u000b.x"])", u"p:f"_qs,
         item(1, u"\b\f\r\u0000\u000b.x"_qs, 3, 2),
         "60e435c7b752a239b0b45d9b2d5f11bb66865a9a2f456c3bfa32191acc0a7a16"},
        {R"(["p:f","1","2","3","Fotó 😀.jpg"])", u"p:f"_qs, item(1, u"Fotó 😀.jpg"_qs, 3, 2),
         "278955cf21230492d62728e9c40b6fca612f80a73292e2ff2baac2be17fd890e"},
        {R"(["p:f","1","2","3","a\ud800b"])", u"p:f"_qs,
         item(1, u"a"_qs + QChar(0xd800) + u"b"_qs, 3, 2),
         "764892e5f9f3aeadb3112fdddf88d3ce8dd3af5eac0fb4e46ea6aafaf77e9115"},
        // The key keeps the name as listed, disguising characters and all.
        {R"(["p:f","1","2","3","photo<U+202E>gpj.exe"])", u"p:f"_qs,
         item(1, u"photo\u202Egpj.exe"_qs, 3, 2),
         "a85ec7538e3ead771ffbcbfb344b84e92cdd365b472c2acbc0c4b34d5c280a9b"},
        {R"(["p:f","9223372036854775807","-9223372036854775808","3","x"])", u"p:f"_qs, extremes,
         "b881873ea88a4730aca59475485eef97df867c252ab62ab7f57bd3104e32e699"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OriginalStore::key(c.media, c.identity), QLatin1String(c.digest)) << c.json;
}

// Compares with the user's real download location and only asks for the path; root() is read
// without reserving or opening the folder.
TEST(OriginalStoreDefault, isOrrilaInTheUsersDownloads) {
    const QString downloads =
        QStandardPaths::standardLocations(QStandardPaths::DownloadLocation).value(0);
    ASSERT_FALSE(downloads.isEmpty());
    EXPECT_EQ(OriginalStore().root(), QDir::cleanPath(downloads + u"/Orrila"_qs));
}

// Names Linux cannot hold are mended into names that work, inside the folder.
TEST_F(OriginalStoreTest, unholdableNamesBecomeWorkingNames) {
    const QString eAcute = u"é"_qs;                  // 2 bytes
    const QString family = u"👨‍👩‍👧"_qs; // one grapheme of 18 bytes
    const QString grin = u"😀"_qs;                    // a surrogate pair
    // Only the start and the end are fixed for most rows, since the middle of a long name depends
    // on where it is cut.
    struct Case {
        const char* what;
        QString name;
        QString expectedStart; // of the first name
        QString expectedEnd;
        qsizetype stemUnit = 0; // the cut stem is a whole number of these (in bytes)
    };
    // Characters that cannot be stored or that disguise a name each become an underscore, while
    // the joiners U+200C and U+200D stay. In a long name the stem is cut between graphemes, so the
    // 18-byte family is kept whole or dropped whole. A long suffix beside a long stem is cut to
    // the dot and 31 characters.
    const Case cases[] = {
        {"NUL", u"a\u0000b.jpg"_qs, u"a_b"_qs, u".jpg"_qs},
        {"unpaired surrogate", u"a"_qs + QChar(0xdc00) + u".jpg"_qs, u"a_"_qs, u".jpg"_qs},
        {"long two-byte stem", eAcute.repeated(300) + u".jpg"_qs, eAcute, u".jpg"_qs, 2},
        {"long stem of big graphemes", family.repeated(20) + u".jpeg"_qs, family, u".jpeg"_qs, 18},
        {"long suffix", u"a."_qs + QString(300, u'x'), u"a.xxx"_qs, u"xxx"_qs},
        {"long stem and suffix", QString(300, u's') + u'.' + QString(300, u'x'), u"sss"_qs,
         u"s."_qs + QString(31, u'x')},
        // Qt 6.4 reports a grapheme boundary after every code unit of a text holding U+0C3D.
        {"long stem with a sign that splits graphemes",
         u"a"_qs + grin.repeated(50) + QChar(0x0c3d) + grin.repeated(14) + u".jpg"_qs,
         u"a"_qs + grin, u".jpg"_qs},
        {"right-to-left override", u"photo\u202Egpj.exe"_qs, u"photo_gpj"_qs, u".exe"_qs},
        {"isolates and embeddings", u"\u2066a\u202Ab\u202C\u2069.jpg"_qs, u"_a_b__"_qs, u".jpg"_qs},
        {"invisible format characters", u"a\u200Bb\uFEFFc\u2060d\u00ADe.jpg"_qs, u"a_b_c_d_e"_qs,
         u".jpg"_qs},
        {"tag character", u"a"_qs + QString::fromUcs4(U"\U000E0041") + u".jpg"_qs, u"a_.jpg"_qs,
         u"a_.jpg"_qs},
        {"joiners stay", u"a\u200Cb\u200Dc.jpg"_qs, u"a\u200Cb\u200Dc.jpg"_qs, u".jpg"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        OriginalStore store(scratch.path());
        const Media media = item(3, c.name, 1);
        // Reserved names in flight and files on disk both push the number up; all must fit.
        QList<QUrl> urls;
        for (int i = 0; i < 11; ++i) {
            const QUrl url = OriginalStoreSteps::reserve(store, media);
            // Even rounds give the reservation back and rely on the file written below; odd rounds
            // keep both. The counter thus has to look at the disk as well as at the reservations.
            if (i % 2 == 0)
                OriginalStoreSteps::release(store, url); // taken from now on by the file alone
            urls.append(url);
            const QString path = url.toLocalFile();
            EXPECT_EQ(QFileInfo(path).absolutePath(), scratch.path());
            // Linux limits a name to 255 bytes and not characters, so the length is taken in
            // UTF-8.
            EXPECT_LE(url.fileName().toUtf8().size(), 255);
            // A cut through a surrogate pair would leave half a character and fail here.
            EXPECT_TRUE(QStringView(url.fileName()).isValidUtf16()) << url.fileName().toStdString();
            writeFile(path, "z");
        }
        EXPECT_EQ(QSet<QUrl>(urls.begin(), urls.end()).size(), 11);
        const QString first = urls.first().fileName();
        EXPECT_TRUE(first.startsWith(c.expectedStart)) << first.toStdString();
        EXPECT_TRUE(first.endsWith(c.expectedEnd)) << first.toStdString();
        // The first name has no number and the second has "(2)", so index 9 has "(10)". Two digits
        // need one more byte, and a long stem must make room for it.
        const QString tenth = urls.at(9).fileName();
        EXPECT_TRUE(tenth.contains(u" (10)"_qs)) << tenth.toStdString();
        // The lower bound shows that the cut does not take off far too much: for the 18-byte
        // family a stem above 200 bytes means at least 12 of them, 216 bytes.
        if (c.stemUnit > 0) {
            const QString stem = first.left(first.lastIndexOf(u'.'));
            EXPECT_EQ(stem.toUtf8().size() % c.stemUnit, 0);
            EXPECT_GT(stem.toUtf8().size(), 200);
        }

        // And the mended name is what the index remembers and finds again.
        OriginalStoreSteps::remember(store, media, phoneA, urls.first());
        EXPECT_EQ(OriginalStore(scratch.path()).existing(media, phoneA), urls.first());
    }
}

// Stands in for another running instance: this program started again with only this helper
// enabled, holding an exclusive flock on the file named in the environment until it is killed.
TEST(DISABLED_LockHolder, holdsTheLockUntilKilled) {
    const QByteArray path = qgetenv("ORRILA_LOCKED_FILE");
    ASSERT_FALSE(path.isEmpty());
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Sent only after the lock is held, so the parent knows it can go on. Written straight to the
    // descriptor, it does not wait in a buffer.
    ASSERT_EQ(::write(STDOUT_FILENO, "locked\n", 7), 7);
    // pause() returns after a handled signal, hence the loop.
    for (;;)
        ::pause();
}

// Cleanup happens as a store is constructed and goes by two things: a name exactly of the form
// this program gives its temporary files, and a lock that nobody else holds.
TEST_F(OriginalStoreTest, leftoversOfAKilledRunGoWhenAStoreOpensButLockedOnesStay) {
    makeRoot();
    const QString outside = folder.path() + u"/outside.part"_qs;
    writeFile(outside, "not ours");
    struct Entry {
        QString name;
        bool stays;
    };
    // The near misses differ from a real temporary name in one respect each: one character too
    // few, something added after it or something put before it.
    const Entry entries[] = {
        {u".orrila-Ab3dE9.part"_qs, false},
        {u".orrila-index.json.x7YzQ2"_qs, false},
        {u".orrila-HELD01.part"_qs, true}, // another instance is writing it
        {u".orrila-index.json"_qs, true},
        {u"photo.jpg"_qs, true},
        {u".orrila-Ab3dE.part"_qs, true}, // not a name this program makes
        {u".orrila-Ab3dE9.part.jpg"_qs, true},
        {u"x.orrila-Ab3dE9.part"_qs, true},
        {u".orrila-index.json.x7YzQ2.bak"_qs, true},
    };
    for (const Entry& e : entries)
        writeFile(at(e.name), "partial");
    // Kinds that are never removed, nor followed, nor opened in a way that blocks.
    ASSERT_TRUE(QFile::link(outside, at(u".orrila-LINK00.part"_qs)));
    // This folder, the link and the pipe all have names of the right form, so it is their kind
    // that must keep them.
    ASSERT_TRUE(QDir().mkdir(at(u".orrila-DIR000.part"_qs)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(u".orrila-FIFO00.part"_qs)).constData(), 0600), 0);

    // A real second process, so that killing it later ends its lock the way a crash would.
    QProcess holder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Names the one file the helper has to lock; the helper fails at once if the variable is
    // empty.
    environment.insert(u"ORRILA_LOCKED_FILE"_qs, at(u".orrila-HELD01.part"_qs));
    holder.setProcessEnvironment(environment);
    holder.start(
        QCoreApplication::applicationFilePath(),
        {u"--gtest_also_run_disabled_tests"_qs, u"--gtest_filter=DISABLED_LockHolder.*"_qs});
    ASSERT_TRUE(holder.waitForStarted(60000));
    QByteArray said;
    // The test framework prints lines of its own and output can arrive in pieces, so it is
    // collected until the word is in it. A wait that times out ends the loop and the assertion
    // below reports it.
    while (!said.contains("locked\n") && holder.waitForReadyRead(60000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("locked\n")) << said.toStdString();

    // Opened only now that the lock is confirmed; any earlier, the held file could be removed as a
    // leftover.
    const OriginalStore store(root());
    for (const Entry& e : entries)
        EXPECT_EQ(QFileInfo::exists(at(e.name)), e.stays) << e.name.toStdString();
    EXPECT_TRUE(QFileInfo(at(u".orrila-LINK00.part"_qs)).isSymLink());
    // Removing or emptying through the link would have changed this file.
    EXPECT_EQ(readFile(outside), "not ours");
    EXPECT_TRUE(QFileInfo(at(u".orrila-DIR000.part"_qs)).isDir());
    EXPECT_TRUE(QFileInfo::exists(at(u".orrila-FIFO00.part"_qs)));

    // Once that instance is gone, its file is a leftover too.
    holder.kill();
    // The kernel drops the lock when the process ends, so the next store must not open before
    // that.
    ASSERT_TRUE(holder.waitForFinished(60000));
    const OriginalStore next(root());
    EXPECT_FALSE(QFileInfo::exists(at(u".orrila-HELD01.part"_qs)));
    EXPECT_TRUE(QFileInfo::exists(at(u"photo.jpg"_qs)));
}

// Both ways of making the temporary file, unnamed and named, must give the same result, so a
// system that has only the second behaves no differently.
TEST(PrivateFileWriter, replacesTheFileWithOneOnlyItsOwnerCanRead) {
    // A permissive umask must not leak into the file, not even for a moment.
    const mode_t previous = ::umask(0);
    for (const auto temporary :
         {PrivateFileWriter::Temporary::unnamed, PrivateFileWriter::Temporary::named}) {
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        const QString path = scratch.path() + u"/.orrila-index.json"_qs;
        writeFile(path, "old contents");
        // Others can read and write the old file, so the 0600 found below cannot have been taken
        // over from it.
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadOther | QFile::WriteOther));
        EXPECT_TRUE(PrivateFileWriter::write(path, "{}", temporary));
        EXPECT_EQ(readFile(path), "{}");
        EXPECT_EQ(permissions(path), 0600u);
        // One entry: neither kind of temporary file is left beside the result.
        EXPECT_EQ(
            QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{u".orrila-index.json"_qs});
        // A missing parent folder is reported as false; the writer neither throws nor creates it.
        EXPECT_FALSE(
            PrivateFileWriter::write(scratch.path() + u"/missing/index.json"_qs, "{}", temporary));
    }
    ::umask(previous);
}

} // namespace
