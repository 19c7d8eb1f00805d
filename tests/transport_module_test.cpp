#include "protocol/CurlSession.h"
#include "protocol/CurlTransport.h"
#include "support/PendingTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const QString moduleName = QStringLiteral(TRANSPORT_FILE);
const QString builtModule = QStringLiteral(TRANSPORT_BUILD_DIR "/" TRANSPORT_FILE);

// A folder of this test's own holding `module` (or nothing) under the module's name.
struct Fixture {
    QTemporaryDir dir;

    explicit Fixture(const QByteArray* contents, QFile::Permissions folder, bool copyModule) {
        EXPECT_TRUE(dir.isValid());
        const QString path = dir.filePath(moduleName);
        if (copyModule) {
            EXPECT_TRUE(QFile::copy(builtModule, path));
        }
        if (contents) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*contents);
        }
        EXPECT_TRUE(QFile::setPermissions(dir.path(), folder));
    }
};

constexpr QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner |
                                             QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser |
                                             QFile::ExeUser;

QCoro::Task<CurlSession::Result> fetch(CurlSession& session) {
    CurlSession::Request request;
    request.url = "https://127.0.0.1:9/";
    request.method = "GET";
    CurlSession::Transfer transfer = session.start(std::move(request), {});
    co_return co_await transfer.result();
}

} // namespace

TEST(TransportModule, BinariesInTheBuildTreeLoadItsModuleAndOthersTheInstalledOne) {
    // Installed: from the program's folder to the library folder (/usr/bin -> /usr/lib/...).
    const QString installed = QDir::cleanPath(QStringLiteral("/usr/bin/" TRANSPORT_FROM_BINDIR));
    const struct {
        QString program;
        QString expected;
    } cases[] = {
        {QCoreApplication::applicationFilePath(), QStringLiteral(TRANSPORT_BUILD_DIR)},
        {QStringLiteral(ORRILA_APP), QStringLiteral(TRANSPORT_BUILD_DIR)},
        {QStringLiteral("/usr/bin/env"), installed},
        // Not there: no folder at all.
        {QStringLiteral(TRANSPORT_BUILD_DIR "/no-such-program"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurlTransportModule::directoryFor(c.program), c.expected)
            << c.program.toStdString();
    EXPECT_TRUE(CurlTransportModule::program().transport)
        << CurlTransportModule::program().error.toStdString();
}

TEST(TransportModule, OnlyAnAbsoluteFolderOnlyItsOwnerCanWriteIsLoadedFrom) {
    const QByteArray hostile = "\x7f"
                               "ELF not really";
    const QFile::Permissions openFolder = privateFolder | QFile::WriteOther | QFile::ExeOther;
    const struct {
        const char* name;
        const QByteArray* contents;
        QFile::Permissions folder;
        bool copyModule;
        bool loads;
    } cases[] = {
        {"the module", nullptr, privateFolder, true, true},
        {"missing", nullptr, privateFolder, false, false},
        {"not a module", &hostile, privateFolder, false, false},
        {"in a folder anybody can write", nullptr, openFolder, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture(c.contents, c.folder, c.copyModule);
        const CurlTransportLoad load = CurlTransportModule::load(fixture.dir.path());
        EXPECT_EQ(load.transport.has_value(), c.loads) << load.error.toStdString();
        EXPECT_EQ(load.error.isEmpty(), c.loads);
        EXPECT_FALSE(load.error.contains(u'\n'));
        QFile::setPermissions(fixture.dir.path(), privateFolder);
    }
}

TEST(TransportModule, AModuleInTheWorkingDirectoryIsNeverLoaded) {
    Fixture fixture(nullptr, privateFolder, true);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(fixture.dir.path()));
    for (const QString& relative : {QStringLiteral("."), QString(), QStringLiteral("./")}) {
        const CurlTransportLoad load = CurlTransportModule::load(relative);
        EXPECT_FALSE(load.transport) << relative.toStdString();
    }
    ASSERT_TRUE(QDir::setCurrent(before));
}

TEST(TransportModule, WithoutTheModuleEveryRequestFailsSayingSo) {
    Fixture fixture(nullptr, privateFolder, false);
    const CurlTransportLoad missing = CurlTransportModule::load(fixture.dir.path());
    ASSERT_FALSE(missing.transport);
    CurlSession session(QStringLiteral("ab"), missing);
    for (int i = 0; i < 2; ++i) {
        PendingTask<CurlSession::Result> pending(fetch(session));
        ASSERT_TRUE(pending.wait());
        const CurlSession::Result result = pending.value();
        EXPECT_EQ(result.kind, CurlSession::Result::Kind::transportError);
        EXPECT_EQ(result.text, missing.error);
        EXPECT_TRUE(result.text.contains(moduleName)) << result.text.toStdString();
    }
    EXPECT_EQ(session.waiting(), 0);
    session.cancelAll();
}
