/*
 * Checks which file the curl transport module may be loaded from, and what a session does when
 * there is none. The tests lay out real folders, links, modes and owners in a scratch tree, build
 * a CurlTransportFile on a path in it, and read the outcome of load(): a transport, or a reason
 * and an error. Files are put in place before the CurlTransportFile is made, except where a test
 * swaps them afterwards on purpose. The last test hands a failed load to CurlConnections and
 * follows the error into each request's result.
 */
#include "protocol/CurlConnections.h"
#include "protocol/CurlTransport.h"
#include "support/PendingTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString moduleName = QStringLiteral(TRANSPORT_FILE);
const QString builtModule = QStringLiteral(TRANSPORT_BUILD_DIR "/" TRANSPORT_FILE);
// Environment variable that tells whether the foreign library's code ran: the swap test clears it
// before each case and expects it still unset after load().
const char* const foreignMark = "ORRILA_FOREIGN_MODULE_RAN";

// A scratch tree of this test's own (under the sticky shared temporary folder), made with the
// modes each case needs.
struct Tree {
    QTemporaryDir dir;

    Tree() { EXPECT_TRUE(dir.isValid()); }
    // The body runs before the member dir is destroyed, so the modes are back before QTemporaryDir
    // removes the tree.
    ~Tree() { restore(dir.path()); }

    [[nodiscard]] QString path(const QString& relative) const { return dir.filePath(relative); }
    // Makes missing parents too, but only the last folder gets the mode. The mode is set by chmod
    // because the umask would cut it at creation: with 022, 0777 would become 0755. On an existing
    // folder only the mode changes.
    void folder(const QString& relative, mode_t mode = 0700) const {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        EXPECT_EQ(::chmod(QFile::encodeName(path(relative)).constData(), mode), 0);
    }
    // QFile::copy does not overwrite, so the target name must be free.
    void copy(const QString& from, const QString& relative) const {
        EXPECT_TRUE(QFile::copy(from, path(relative))) << relative.toStdString();
    }
    void write(const QString& relative, const QByteArray& contents) const {
        QFile file(path(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    void link(const QString& target, const QString& relative) const {
        EXPECT_TRUE(QFile::link(target, path(relative)));
    }
    // Every folder writable by this user again, so the temporary folder can be removed.
    static void restore(const QString& top) {
        ::chmod(QFile::encodeName(top).constData(), 0700);
        for (const QString& name : QDir(top).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            restore(top + u'/' + name);
    }
};

// The coroutine holds the session by reference, so the session must outlive the task. The transfer
// lives in the coroutine's frame until its result is in.
QCoro::Task<CurlConnections::Result> fetch(CurlConnections& session) {
    CurlConnections::Request request;
    request.url = "https://127.0.0.1:9/";
    request.method = "GET";
    CurlConnections::Transfer transfer = session.start(std::move(request), {});
    co_return co_await transfer.result();
}

// Runs `arguments` as the user nobody, as another local user would.
void asNobody(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("setpriv"),
                  QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")} +
                      arguments);
    // A failed ASSERT leaves only this function, not the calling test. A missing setpriv fails
    // here, since a process that never started cannot finish.
    ASSERT_TRUE(process.waitForFinished(-1));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

} // namespace

TEST(TransportModule, EveryProgramLooksBesideItsOwnRealFolderOnly) {
    // Installed: from the program's folder to the library folder (/usr/bin -> /usr/lib/...).
    const QString installed =
        QDir::cleanPath(QStringLiteral("/usr/bin/" TRANSPORT_FROM_BINDIR "/") + moduleName);
    const QString program = QStringLiteral(ORRILA_APP);
    // The same relative step as for the installed path, taken from the app's own folder; cleanPath
    // folds the ".." parts as text, without touching the disk.
    const QString besideProgram = QDir::cleanPath(
        QFileInfo(program).path() + QStringLiteral("/" TRANSPORT_FROM_BINDIR "/") + moduleName);
    const struct {
        QString program;
        QString expected;
    } cases[] = {
        // The build tree has the installed layout: a test in build/tests finds build/lib/...
        {QCoreApplication::applicationFilePath(), builtModule},
        {program, besideProgram},
        {QStringLiteral("/usr/bin/env"), installed},
        // Not there: no module at all.
        {QStringLiteral(TRANSPORT_BUILD_DIR "/no-such-program"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurlTransportModule::pathFor(c.program), c.expected) << c.program.toStdString();
    // The table compares paths only; this shows that the app's path leads to a real file, and the
    // load below that it works for the running test program.
    EXPECT_TRUE(QFileInfo(besideProgram).isFile()) << besideProgram.toStdString();
    const CurlTransportLoad& loaded = CurlTransportModule::program().load();
    EXPECT_TRUE(loaded.transport) << loaded.reason.toStdString();
}

TEST(TransportModule, OnlyAFileEveryFolderAboveOfWhichIsTheOwnersAloneIsLoaded) {
    // Two literals, because the hex escape would otherwise take the E of ELF as another digit. The
    // file has the first bytes of a library and nothing valid after them.
    const QByteArray notAModule = "\x7f"
                                  "ELF not really";
    using Setup = std::function<void(const Tree&)>;
    const struct {
        const char* name;
        Setup setup;
        QString path;
        // Empty when it loads; else a part of the reason it is refused.
        QString refused;
    } cases[] = {
        {"the module",
         [](const Tree& t) {
             t.folder("a");
             t.copy(builtModule, "a/m.so");
         },
         "a/m.so",
         {}},
        {"missing", [](const Tree& t) { t.folder("a"); }, "a/m.so", "No such file"},
        {"not a module",
         [&](const Tree& t) {
             t.folder("a");
             t.write("a/m.so", notAModule);
         },
         "a/m.so", "not a library"},
        {"its folder writable by others",
         [](const Tree& t) {
             t.folder("a", 0777);
             t.copy(builtModule, "a/m.so");
         },
         "a/m.so", "/a is writable by others"},
        {"a folder above writable by others",
         [](const Tree& t) {
             // The inner folder comes first and the outer mode second. The folder a stays private
             // at 0700, so the refusal can only come from up: whoever may write in up can rename a
             // and put another in its place.
             t.folder("up/a");
             t.folder("up", 0777);
             t.copy(builtModule, "up/a/m.so");
         },
         "up/a/m.so", "/up is writable by others"},
        // Sticky, as the shared temporary folder is: nobody else may rename what is in it.
        {"a sticky folder above",
         [](const Tree& t) {
             t.folder("up/a");
             t.folder("up", 01777);
             t.copy(builtModule, "up/a/m.so");
         },
         "up/a/m.so",
         {}},
        {"a link on the way",
         [](const Tree& t) {
             // The real folder and file would pass by the path a/m.so; only the way through b
             // differs.
             t.folder("a");
             t.copy(builtModule, "a/m.so");
             t.link(t.path("a"), "b");
         },
         "b/m.so", "/b is a link"},
        {"the file a link",
         [](const Tree& t) {
             t.folder("a");
             t.copy(builtModule, "a/real.so");
             t.link(t.path("a/real.so"), "a/m.so");
         },
         "a/m.so", "/a/m.so is a link"},
        {"a folder, not a file", [](const Tree& t) { t.folder("a/m.so"); }, "a/m.so",
         "not a regular file"},
        {"a way back up",
         [](const Tree& t) {
             // The folder b exists, so the path does lead to the good module; it is refused for
             // its ".." alone.
             t.folder("a/b");
             t.copy(builtModule, "a/m.so");
         },
         "a/b/../m.so", "not a clean path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        c.setup(tree);
        CurlTransportFile file(tree.path(c.path));
        const CurlTransportLoad& load = file.load();
        // An empty refused means the case must load: then a transport is there and the error is
        // empty. Otherwise both are the other way round.
        EXPECT_EQ(load.transport.has_value(), c.refused.isEmpty()) << load.reason.toStdString();
        EXPECT_EQ(load.error.isEmpty(), c.refused.isEmpty());
        // Holds for the loading cases too, since every string contains the empty one.
        EXPECT_TRUE(load.reason.contains(c.refused)) << load.reason.toStdString();
        EXPECT_FALSE(load.error.contains(u'\n'));
    }
}

TEST(TransportModule, WhatIsLoadedIsTheFileCheckedWhateverHappensToItsPathMeanwhile) {
    const struct {
        const char* name;
        // Puts the foreign library where the checked module was.
        std::function<void(const Tree&)> swap;
    } cases[] = {
        {"its folder renamed and another put in its place",
         [](const Tree& t) {
             // The checked file itself is untouched and lives on under up/old; only the path now
             // leads elsewhere.
             ASSERT_TRUE(QDir().rename(t.path("up/a"), t.path("up/old")));
             t.folder("up/a");
             t.copy(QStringLiteral(FOREIGN_TAGGED_MODULE), "up/a/m.so");
         }},
        {"the file replaced by a rename, as an upgrade does",
         [](const Tree& t) {
             // Copied under a second name first, then moved over m.so in one step by rename(2),
             // which replaces an existing target.
             t.copy(QStringLiteral(FOREIGN_TAGGED_MODULE), "up/a/new.so");
             ASSERT_EQ(::rename(QFile::encodeName(t.path("up/a/new.so")).constData(),
                                QFile::encodeName(t.path("up/a/m.so")).constData()),
                       0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unsetenv(foreignMark);
        Tree tree;
        tree.folder("up/a");
        tree.folder("up", 01777);
        tree.copy(builtModule, "up/a/m.so");
        // Made before the swap and loaded after it, so load() passes only if it uses the file
        // found here and does not look the path up again.
        CurlTransportFile checked(tree.path("up/a/m.so"));
        c.swap(tree);
        const CurlTransportLoad& load = checked.load();
        EXPECT_TRUE(load.transport) << load.reason.toStdString();
        EXPECT_EQ(std::getenv(foreignMark), nullptr) << "the swapped-in library ran";
        // The path does lead to the other library now, and that one is refused.
        CurlTransportFile after(tree.path("up/a/m.so"));
        EXPECT_FALSE(after.load().transport);
    }
}

// One library carries another build's tag, which the reason quotes; the other carries none. Folder
// and file modes are in order, so the tag decides.
TEST(TransportModule, AFileOfAnotherBuildIsRefusedThoughItHasTheEntryNames) {
    const struct {
        const char* library;
        const char* refused;
    } cases[] = {
        {FOREIGN_TAGGED_MODULE, "made by another build (tagged)"},
        {FOREIGN_UNTAGGED_MODULE, "not a module of this build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        Tree tree;
        tree.folder("a");
        tree.copy(QString::fromUtf8(c.library), "a/m.so");
        CurlTransportFile file(tree.path("a/m.so"));
        const CurlTransportLoad& load = file.load();
        EXPECT_FALSE(load.transport);
        EXPECT_TRUE(load.reason.contains(QString::fromUtf8(c.refused)))
            << load.reason.toStdString();
        EXPECT_FALSE(load.error.isEmpty());
    }
}

TEST(TransportModule, AModuleWhereAnotherUserMadeThePathIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "acting as another user (setpriv) needs root";
    // QTemporaryDir makes its folder 0700, which nobody could not pass through; 0755 opens the way
    // to shared.
    Tree tree;
    // Another user may make folders in a shared sticky folder, as under the temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(tree.dir.path()).constData(), 0755), 0);
    tree.folder("shared", 01777);
    // Both build and lib come to belong to nobody. The reason expected below names build, the
    // upper one, so the check goes from the top down and stops at the first folder that fails.
    asNobody({QStringLiteral("mkdir"), QStringLiteral("-p"), tree.path("shared/build/lib")});
    asNobody({QStringLiteral("cp"), builtModule, tree.path("shared/build/lib/m.so")});
    // And a file of theirs in a folder of this user's.
    tree.folder("mine", 0755);
    tree.copy(builtModule, "mine/m.so");
    // Every folder on this path is the user's own, so only the owner of the file itself can cause
    // the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(tree.path("mine/m.so")).constData(), 65534, 65534), 0);
    const struct {
        QString path;
        QString refused;
    } cases[] = {
        {"shared/build/lib/m.so", "/shared/build belongs to another user"},
        {"mine/m.so", "/mine/m.so belongs to another user"},
    };
    for (const auto& c : cases) {
        CurlTransportFile file(tree.path(c.path));
        const CurlTransportLoad& load = file.load();
        EXPECT_FALSE(load.transport) << c.path.toStdString();
        EXPECT_TRUE(load.reason.contains(c.refused)) << load.reason.toStdString();
    }
}

TEST(TransportModule, AModuleInTheWorkingDirectoryIsNeverLoaded) {
    Tree tree;
    // A good module really lies in the working directory, so a name looked up from there would
    // find it.
    tree.copy(builtModule, moduleName);
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree.dir.path()));
    for (const QString& relative : {moduleName, QStringLiteral("./") + moduleName, QString()}) {
        CurlTransportFile file(relative);
        EXPECT_FALSE(file.load().transport) << relative.toStdString();
    }
    // The working directory belongs to the whole process, so it is put back for later tests; the
    // loop uses EXPECT so that a failure still gets here.
    ASSERT_TRUE(QDir::setCurrent(before));
}

TEST(TransportModule, WithoutTheModuleEveryRequestFailsSayingSo) {
    Tree tree;
    CurlTransportFile file(tree.path(moduleName));
    const CurlTransportLoad& missing = file.load();
    ASSERT_FALSE(missing.transport);
    // The session is given the load result of file, which is declared earlier and so outlives it.
    CurlConnections session(QStringLiteral("ab"), missing);
    // Twice, so that a second request is seen to fail like the first and not to hang.
    for (int i = 0; i < 2; ++i) {
        PendingTask<CurlConnections::Result> pending(fetch(session));
        ASSERT_TRUE(pending.wait());
        const CurlConnections::Result result = pending.value();
        EXPECT_EQ(result.kind, CurlConnections::Result::Kind::transportError);
        // The load's error reaches the caller unchanged, and it names the module file.
        EXPECT_EQ(result.text, missing.error);
        EXPECT_TRUE(result.text.contains(moduleName)) << result.text.toStdString();
    }
    // Refused requests must not stay queued.
    EXPECT_EQ(session.waiting(), 0);
    session.cancelAll();
}
