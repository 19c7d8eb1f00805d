#include "store/OriginalStore.h"
#include "support/OriginalStoreSteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// A writer killed at any moment must leave either the old or the new index behind, never a part of
// one. The writer is this program started again with only the helper below enabled; it remembers
// one item after another and reports each one after `remember` has returned.

namespace {

const char* const folderVariable = "ORRILA_KILL_TEST_FOLDER";
const char* const startVariable = "ORRILA_KILL_TEST_START";
const QString identity = QStringLiteral("kill:") + QString(64, u'c');
const QString payloadName = QStringLiteral("payload.bin");
const QByteArray payload = "abc";

Media item(qint64 id) {
    Media m;
    m.id = id;
    m.name = u"DCIM/"_qs + payloadName;
    m.mime = u"image/jpeg"_qs;
    m.size = payload.size();
    m.added = 1700000000;
    return m;
}

void say(const QByteArray& line) {
    const QByteArray text = line + '\n';
    // Unbuffered, so every reported line has left the process before the next write starts.
    ASSERT_EQ(::write(STDOUT_FILENO, text.constData(), size_t(text.size())), text.size());
}

TEST(DISABLED_IndexWriterHelper, remembersUntilKilled) {
    const QString folder = qEnvironmentVariable(folderVariable);
    ASSERT_FALSE(folder.isEmpty());
    const qint64 start = qEnvironmentVariable(startVariable).toLongLong();
    OriginalStore store(folder);
    const QUrl url = QUrl::fromLocalFile(folder + u'/' + payloadName);
    // This run's home is made by the test main; the parent removes it after the kill.
    say("home " + qgetenv("HOME"));
    say("ready");
    for (qint64 id = start;; ++id) {
        OriginalStoreSteps::remember(store, item(id), identity, url);
        say("committed " + QByteArray::number(id));
    }
}

struct Round {
    qint64 lastCommitted = -1;
    bool crashed = false;
};

// Starts the helper, kills it `delayMs` after it is ready, and returns what it reported.
Round runAndKill(const QString& folder, qint64 start, int delayMs) {
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(folderVariable), folder);
    environment.insert(QString::fromLatin1(startVariable), QString::number(start));
    helper.setProcessEnvironment(environment);
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(
        QCoreApplication::applicationFilePath(),
        {u"--gtest_also_run_disabled_tests"_qs, u"--gtest_filter=DISABLED_IndexWriterHelper.*"_qs});
    Round round;
    if (!helper.waitForStarted(60000)) {
        ADD_FAILURE() << "helper did not start";
        return round;
    }
    QByteArray output;
    while (!output.contains("ready\n")) {
        if (!helper.waitForReadyRead(60000)) {
            ADD_FAILURE() << "helper never became ready: " << output.toStdString();
            helper.kill();
            helper.waitForFinished(60000);
            return round;
        }
        output += helper.readAllStandardOutput();
    }
    QThread::msleep(ulong(delayMs)); // the random moment of the kill, not a wait for anything
    helper.kill();                   // SIGKILL
    EXPECT_TRUE(helper.waitForFinished(60000));
    round.crashed = helper.exitStatus() == QProcess::CrashExit;
    output += helper.readAllStandardOutput();
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("committed "))
            round.lastCommitted = line.mid(10).toLongLong();
        if (line.startsWith("home /"))
            QDir(QString::fromUtf8(line.mid(5))).removeRecursively();
    }
    return round;
}

TEST(IndexWriterKill, aKilledWriterLeavesTheOldOrTheNewIndex) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString folder = scratch.path();
    const QString indexPath = folder + u'/' + OriginalStore::indexName();
    {
        QFile file(folder + u'/' + payloadName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(payload), payload.size());
    }
    const quint32 seed = QRandomGenerator::system()->generate();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    QRandomGenerator random(seed);

    const int rounds = 120;
    qint64 entries = 0; // ids 0 .. entries-1 are in the index
    int inFlightLanded = 0;
    int strays = 0; // temporary files kills left, each removed by the next store
    for (int r = 0; r < rounds; ++r) {
        SCOPED_TRACE(testing::Message() << "round " << r);
        const Round round = runAndKill(folder, entries, int(random.bounded(21)));
        ASSERT_TRUE(round.crashed) << "the helper ended on its own";
        const qint64 committed = round.lastCommitted >= 0 ? round.lastCommitted + 1 : entries;

        // The file on disk is one whole index: every committed entry, plus at most the one whose
        // write had finished when the kill came before its report.
        QFile file(indexPath);
        if (committed == 0 && !file.exists())
            continue;
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ASSERT_TRUE(document.isObject());
        const qint64 found = document.object().size();
        ASSERT_TRUE(found == committed || found == committed + 1)
            << "found " << found << ", committed " << committed;
        inFlightLanded += found == committed + 1 ? 1 : 0;

        struct stat status {};
        ASSERT_EQ(::lstat(QFile::encodeName(indexPath).constData(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0600u);

        // Whatever a kill left behind carries a temporary name, never the index's own.
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (name == payloadName || name == OriginalStore::indexName())
                continue;
            EXPECT_TRUE(name.startsWith(OriginalStore::indexName() + u'.')) << name.toStdString();
            ++strays;
        }

        // And a new store removes those and reads exactly the ids written so far, no others.
        const OriginalStore store(folder);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{OriginalStore::indexName(), payloadName}));
        const QUrl url = QUrl::fromLocalFile(folder + u'/' + payloadName);
        for (qint64 id = 0; id < found; ++id)
            ASSERT_EQ(store.existing(item(id), identity), url) << "id " << id;
        EXPECT_EQ(store.existing(item(found), identity), std::nullopt);
        entries = found;
    }
    EXPECT_GT(entries, 0);
    RecordProperty("entries", int(entries));
    RecordProperty("writesLandedButUnreported", inFlightLanded);
    RecordProperty("strayTemporaryFiles", strays);
}

} // namespace
