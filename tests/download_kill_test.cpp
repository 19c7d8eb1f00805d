// The program killed at random moments while it downloads originals: afterwards the index loads,
// no part of an original is visible under a final name, every recorded original is intact, and
// the next start removes what the killed run left half written. The downloader is this program
// started again with only the helper below enabled, running the real model against a phone that
// this process serves on loopback.
#include "model/BrowserModel.h"
#include "store/IndexFile.h"
#include "store/OriginalStore.h"
#include "support/FakePhone.h"
#include "support/ModelFixture.h"
#include "support/SeamFakes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

const int itemCount = 12;

Media original(qint64 id) {
    // 1 to 5.4 MB: long enough on loopback that a kill often lands inside one.
    return FakePhone::item(id, 1'000'000 + id * 400'000);
}

void say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    ASSERT_EQ(::write(STDOUT_FILENO, text.constData(), size_t(text.size())), text.size());
}

QCoro::Task<void> saveAndSay(BrowserModel& model, qint64 id) {
    QByteArray line;
    try {
        const QUrl url = co_await model.originals()->localFile(original(id));
        line = "saved " + QByteArray::number(id) + ' ' + url.toLocalFile().toUtf8() + '\n';
    } catch (...) {
        line = "failed " + QByteArray::number(id) + '\n';
    }
    if (::write(STDOUT_FILENO, line.constData(), size_t(line.size())) != line.size())
        std::abort();
}

TEST(DISABLED_DownloadHelper, savesOriginalsUntilKilled) {
    const QString folder = qEnvironmentVariable("ORRILA_KILL_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    Phone phone;
    phone.id = u"p1"_qs;
    phone.name = u"Test Phone"_qs;
    phone.host = u"127.0.0.1"_qs;
    phone.port = qEnvironmentVariable("ORRILA_KILL_PORT").toLongLong();
    phone.fingerprint = qEnvironmentVariable("ORRILA_KILL_FINGERPRINT");
    BrowserModel model(std::make_unique<OriginalStore>(folder),
                       std::make_unique<PhoneDiscovery>(std::make_unique<FakeDiscoveryBackend>()),
                       std::make_unique<FakeFileManager>(), std::make_unique<FakeClipboard>());
    model.select(phone);
    model.session()->pair(u"123456"_qs);
    ASSERT_TRUE(waitUntil([&] { return !model.session()->busy(); }) && model.session()->paired());
    // This run's home is made by the test main; the parent removes it after the kill.
    say("ready " + qgetenv("HOME"));
    // Every item asked for at once, as presses and drags do, in a new order every run; the
    // client runs a few at a time.
    QList<qint64> ids;
    for (qint64 id = 1; id <= itemCount; ++id)
        ids.append(id);
    std::shuffle(ids.begin(), ids.end(), *QRandomGenerator::global());
    std::vector<QCoro::Task<void>> tasks;
    for (const qint64 id : ids)
        tasks.push_back(saveAndSay(model, id));
    for (;;)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Round {
    QByteArray output;
    bool crashed = false;
};

Round runAndKill(FakePhone& phone, const QString& folder, int delayMs) {
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ORRILA_KILL_FOLDER"_qs, folder);
    environment.insert(u"ORRILA_KILL_PORT"_qs, QString::number(phone.server().port()));
    environment.insert(u"ORRILA_KILL_FINGERPRINT"_qs, phone.server().fingerprint());
    helper.setProcessEnvironment(environment);
    helper.start(
        QCoreApplication::applicationFilePath(),
        {u"--gtest_also_run_disabled_tests"_qs, u"--gtest_filter=DISABLED_DownloadHelper.*"_qs});
    Round round;
    if (!helper.waitForStarted(60000)) {
        ADD_FAILURE() << "helper did not start";
        return round;
    }
    // The phone answers from this process's event loop while the helper works.
    const auto readUntil = [&](const QByteArray& text, int timeoutMs) {
        return waitUntil(
            [&] {
                round.output += helper.readAllStandardOutput();
                return round.output.contains(text) || helper.state() == QProcess::NotRunning;
            },
            timeoutMs);
    };
    if (!readUntil("ready ", 60000) || !round.output.contains("ready ")) {
        ADD_FAILURE() << "helper never became ready: " << round.output.toStdString()
                      << helper.readAllStandardError().toStdString();
        helper.kill();
        helper.waitForFinished(60000);
        return round;
    }
    QTest::qWait(delayMs); // the random moment of the kill, serving the phone meanwhile
    helper.kill();
    EXPECT_TRUE(helper.waitForFinished(60000));
    round.crashed = helper.exitStatus() == QProcess::CrashExit;
    round.output += helper.readAllStandardOutput();
    for (const QByteArray& line : round.output.split('\n'))
        if (line.startsWith("ready /"))
            QDir(QString::fromUtf8(line.mid(6))).removeRecursively();
    return round;
}

TEST(DownloadKill, aKilledDownloadLeavesWholeOriginalsOrNothing) {
    FakePhone phone;
    for (qint64 id = itemCount; id >= 1; --id)
        phone.media.append(original(id));
    phone.pageSize = itemCount;
    QTemporaryDir downloads;
    ASSERT_TRUE(downloads.isValid());
    const QString folder = downloads.path() + u"/Orrila"_qs;
    const quint32 seed = QRandomGenerator::system()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);

    QSet<QString> reported; // files the helper said were saved, over all rounds
    QSet<QString> deleted;  // of those, the ones this test removed since, as a user may
    int killedWithLeftovers = 0;
    int saves = 0;
    // ORRILA_KILL_ROUNDS sets a longer run.
    const int roundCount = qEnvironmentVariableIsSet("ORRILA_KILL_ROUNDS")
                               ? qEnvironmentVariableIntValue("ORRILA_KILL_ROUNDS")
                               : 30;
    int rounds = 0;
    for (; rounds < roundCount; ++rounds) {
        SCOPED_TRACE(testing::Message() << "round " << rounds);
        const Round round = runAndKill(phone, folder, int(random.bounded(500)));
        ASSERT_TRUE(round.crashed) << "the helper ended on its own";
        for (const QByteArray& line : round.output.split('\n'))
            if (line.startsWith("saved ")) {
                const QString name =
                    QFileInfo(QString::fromUtf8(line.mid(line.indexOf(' ', 6) + 1))).fileName();
                reported.insert(name);
                deleted.remove(name);
                ++saves;
            }

        QDir dir(folder);
        const QStringList before =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        killedWithLeftovers += std::any_of(before.cbegin(), before.cend(), [](const QString& n) {
            return n.startsWith(u".orrila-"_qs) && n != OriginalStore::indexName();
        });

        // The next start: leftovers go, the index loads, and every name it records or the helper
        // reported holds the whole original.
        const OriginalStore store(folder);
        const QStringList after =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        IndexFile::Entries entries;
        if (after.contains(OriginalStore::indexName())) {
            QFile index(dir.filePath(OriginalStore::indexName()));
            ASSERT_TRUE(index.open(QIODevice::ReadOnly));
            const auto loaded = IndexFile::decode(index.readAll());
            ASSERT_TRUE(loaded.has_value()) << "the index does not load";
            entries = *loaded;
        }
        QSet<QString> recorded;
        for (const OriginalStore::Entry& entry : std::as_const(entries))
            recorded.insert(entry.fileName);
        for (const QString& name : after) {
            if (name == OriginalStore::indexName())
                continue;
            ASSERT_FALSE(name.startsWith(u'.')) << "left over: " << name.toStdString();
            // Every final name is an item's name (numbered when a killed run had moved a file
            // into place but not recorded it) and holds that item's whole original.
            static const QRegularExpression itemName(u"^IMG_(\\d+)(?: \\(\\d+\\))?\\.jpg$"_qs);
            const QRegularExpressionMatch match = itemName.match(name);
            ASSERT_TRUE(match.hasMatch()) << name.toStdString();
            const qint64 id = match.captured(1).toLongLong();
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            ASSERT_TRUE(file.readAll() == FakePhone::originalBytes(original(id)))
                << "partial or wrong original under " << name.toStdString();
        }
        for (const QString& name : std::as_const(recorded))
            EXPECT_TRUE(after.contains(name) || deleted.contains(name))
                << "recorded but missing: " << name.toStdString();
        // A name this test deleted may since have been replaced in the index by the item's new
        // download under another name; every other name handed out must be recorded.
        for (const QString& name : std::as_const(reported))
            EXPECT_TRUE(recorded.contains(name) || deleted.contains(name))
                << "reported saved but not recorded: " << name.toStdString();

        // Half the saved originals go, so the next run downloads them again.
        for (const QString& name : after)
            if (name != OriginalStore::indexName() && random.bounded(2) == 0) {
                ASSERT_TRUE(dir.remove(name));
                deleted.insert(name);
            }
    }
    RecordProperty("rounds", rounds);
    RecordProperty("killsThatLeftTemporaryFiles", killedWithLeftovers);
    RecordProperty("originalsHandedOut", int(saves));
    std::printf("kills %d, of which left temporary files %d, originals handed to callers %d\n",
                rounds, killedWithLeftovers, saves);
}

} // namespace
