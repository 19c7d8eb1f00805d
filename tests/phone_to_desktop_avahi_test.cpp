// The whole road from a phone on the network to files, texts and codes on the desktop: the real
// model with real Avahi discovery, the real client over TLS and the real originals store, against
// the phone simulator running as its own process.
#include "model/BrowserModel.h"
#include "model/PhoneIdentities.h"
#include "platform/FileManager.h"
#include "platform/PlatformServices.h"
#include "platform/SystemClipboard.h"
#include "protocol/Errors.h"
#include "protocol/PhoneDiscovery.h"
#include "protocol/ServiceRecord.h"
#include "store/OriginalStore.h"
#include "support/LogCapture.h"
#include "support/SeamFakes.h"
#include "support/SimulatedPhone.h"
#include "support/TwoHosts.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Generous: a loaded machine with several test programs; nothing waits this long when all is well.
constexpr int patienceMs = 60'000;

const QString wrongCodeText = QStringLiteral("Wrong code. Check the code shown on your phone.");
const QString sharingRestartedText =
    QStringLiteral("Sharing restarted. Enter the code shown on your phone.");
const QString unavailableText =
    QStringLiteral("Phone unavailable. Open Orrila on your phone to reconnect.");
const QString identityChangedText =
    QStringLiteral("This phone\u2019s identity changed. Refusing the connection.");

// The desktop's clipboard and file manager, recorded instead of touched.
struct DesktopLog {
    QString clipboardText;
    QStringList clipboardWrites;
    QList<QUrl> revealed;
    QList<QUrl> opened;
};

class RecordingClipboard : public SystemClipboard {
public:
    explicit RecordingClipboard(std::shared_ptr<DesktopLog> log) : m_log(std::move(log)) {}
    [[nodiscard]] QString readText() const override { return m_log->clipboardText; }
    bool writeText(const QString& text) override {
        m_log->clipboardText = text;
        m_log->clipboardWrites.append(text);
        return true;
    }

private:
    std::shared_ptr<DesktopLog> m_log;
};

class RecordingFileManager : public FileManager {
public:
    explicit RecordingFileManager(std::shared_ptr<DesktopLog> log) : m_log(std::move(log)) {}
    void revealFile(const QUrl& file) override { m_log->revealed.append(file); }
    void openFolder(const QUrl& folder) override { m_log->opened.append(folder); }
    void openFile(const QUrl& file) override { m_log->opened.append(file); }

private:
    std::shared_ptr<DesktopLog> m_log;
};

// The outcome of one of the model's own asynchronous operations, filled in when it ends.
template <typename T> struct Outcome {
    bool done = false;
    std::optional<T> value;
    QString error;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
    try {
        outcome->value = co_await task;
    } catch (...) {
        outcome->error = describe(std::current_exception());
        if (outcome->error.isEmpty())
            outcome->error = QStringLiteral("(an error without text)");
    }
    outcome->done = true;
}

template <typename T> std::optional<T> await(QCoro::Task<T> task, QString* error = nullptr) {
    auto outcome = std::make_shared<Outcome<T>>();
    collect(std::move(task), outcome);
    if (!QTest::qWaitFor([&] { return outcome->done; }, patienceMs)) {
        if (error)
            *error = QStringLiteral("did not finish in time");
        return std::nullopt;
    }
    if (error)
        *error = outcome->error;
    return outcome->value;
}

// A file the phone lists: its path under the media folder, what it holds and when it was added.
struct MediaFile {
    QString name;
    QString mime;
    qint64 added = 0; // whole seconds, so every file system keeps it exactly
    qint64 duration = 0;
};

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray box(const char* type, const QByteArray& payload) {
    return bigEndian32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// An MP4 whose movie header says `durationMs`, followed by random bytes standing in for frames.
QByteArray fakeMovie(qint64 durationMs, qsizetype frameBytes) {
    constexpr quint32 timescale = 600;
    QByteArray mvhd(100, '\0'); // version 0, flags, created, modified, then timescale, duration
    qToBigEndian(timescale, mvhd.data() + 12);
    qToBigEndian(quint32(durationMs * timescale / 1000), mvhd.data() + 16);
    QByteArray frames(frameBytes, '\0');
    QRandomGenerator rng(7);
    for (char& byte : frames)
        byte = char(rng.bounded(256));
    return box("ftyp", QByteArray("isom") + bigEndian32(0x200) + QByteArray("isomiso2mp41")) +
           box("moov", box("mvhd", mvhd)) + box("mdat", frames);
}

QImage picture(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    QRandomGenerator rng(width * 31 + height);
    // Noise, so the encoded file is not trivially small.
    for (int i = 0; i < 400; ++i) {
        painter.fillRect(int(rng.bounded(width)), int(rng.bounded(height)), 12, 12,
                         QColor::fromRgb(rng.generate()));
    }
    return image;
}

// Other test programs on this machine share the test-mode preferences file and may clear it while
// this one runs; the remembered phone identities of this program live in a folder of its own.
void usePrivatePreferences() {
    static QTemporaryDir folder;
    static const bool set = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        return true;
    }();
    Q_UNUSED(set);
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("ORRILA_AVAHI"))
            GTEST_SKIP() << "needs an Avahi daemon in a private network namespace: run ./test, "
                            "or set ORRILA_AVAHI=1 inside a namespace from scripts/netns.sh";
        ASSERT_FALSE(SimulatedPhone::program().isEmpty())
            << "ORRILA_BINARY_DIR is not set: run through ctest or set it to the build folder";
        ASSERT_TRUE(QFileInfo(SimulatedPhone::program()).isExecutable())
            << SimulatedPhone::program().toStdString() << " is not built";
        ASSERT_TRUE(media.isValid() && downloads.isValid() && state.isValid());
        // Across two hosts the desktop's daemon forgets a phone that said goodbye a second later
        // (multicast DNS lets late answers in): the phone of the test before must be gone first.
        if (TwoHosts::active()) {
            ASSERT_TRUE(waitUntil([] { return TwoHosts::servicesSeen().isEmpty(); }))
                << TwoHosts::servicesSeen().join(u',').toStdString();
        }
        usePrivatePreferences();
        makeMedia();
    }

    void TearDown() override {
        if (model) {
            model->shutdown();
            model.reset();
        }
        phone.reset();
        QSettings().remove(QStringLiteral("phone-identity-") + phoneId);
        PhoneIdentities::forget(phoneId);
    }

    // Photos and a video in two folders, added an hour apart.
    void makeMedia() {
        const qint64 start = 1714550400; // 2024-05-01 08:00 UTC
        files = {
            {"DCIM/Camera/IMG_20240501_0800.jpg", "image/jpeg", start, 0},
            {"DCIM/Camera/IMG_20240501_0900.jpg", "image/jpeg", start + 3600, 0},
            {"DCIM/Camera/VID_20240501_1000.mp4", "video/mp4", start + 7200, 4200},
            {"Pictures/Screenshots/Screenshot_20240501-1100.png", "image/png", start + 10800, 0},
            {"Pictures/Wallpaper.jpg", "image/jpeg", start + 14400, 0},
        };
        const QColor colours[] = {Qt::darkGreen, Qt::darkBlue, Qt::black, Qt::white, Qt::darkRed};
        for (int i = 0; i < files.size(); ++i) {
            const MediaFile& file = files[i];
            const QString path = media.filePath(file.name);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            if (file.mime == QLatin1String("video/mp4")) {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(fakeMovie(file.duration, 300'000));
            } else {
                ASSERT_TRUE(picture(800 + 40 * i, 600, colours[i]).save(path))
                    << path.toStdString();
            }
            QFile stamp(path);
            ASSERT_TRUE(stamp.open(QIODevice::ReadWrite));
            ASSERT_TRUE(stamp.setFileTime(QDateTime::fromSecsSinceEpoch(file.added),
                                          QFileDevice::FileModificationTime));
        }
    }

    // The simulator over the media folder, as this test's phone. `stateDir` keeps its
    // certificate between starts; without it every start makes a new one.
    std::unique_ptr<SimulatedPhone> startPhone(const std::optional<QString>& stateDir,
                                               const QStringList& extra = {}) {
        QStringList arguments{"--media", media.path(), "--id",        phoneId,   "--code",
                              code,      "--name",     phoneName,     "--model", "Simulator",
                              "--port",  "0",          "--page-size", "2",       "--thumb-size",
                              "96",      "--stats"};
        if (stateDir)
            arguments << "--state" << *stateDir;
        arguments << extra;
        auto started = std::make_unique<SimulatedPhone>(arguments);
        const bool ready = started->start(patienceMs);
        EXPECT_TRUE(ready) << started->diagnostics().toStdString();
        if (!ready)
            return nullptr;
        const bool advertised = started->waitAdvertised(patienceMs);
        EXPECT_TRUE(advertised) << "Avahi did not register the phone\n"
                                << started->diagnostics().toStdString();
        if (!advertised)
            return nullptr;
        return started;
    }

    // `deaf`: discovery browses and hears nothing, as behind a network that drops multicast.
    void makeModel(bool deaf = false) {
        model = std::make_unique<BrowserModel>(
            std::unique_ptr<OriginalStore>(new OriginalStore(storeRoot())),
            deaf ? std::make_unique<PhoneDiscovery>(std::make_unique<FakeDiscoveryBackend>())
                 : nullptr,
            std::make_unique<RecordingFileManager>(desktop),
            std::make_unique<RecordingClipboard>(desktop));
    }

    [[nodiscard]] QString storeRoot() const { return downloads.filePath(QStringLiteral("Orrila")); }

    bool waitUntil(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, patienceMs);
    }

    [[nodiscard]] QString describeModel() const {
        QString text = QStringLiteral("message \"%1\", paired %2, busy %3, %4 items, phones:")
                           .arg(model->session()->message())
                           .arg(model->session()->paired())
                           .arg(model->session()->busy())
                           .arg(model->media()->items().size());
        for (const Phone& listed : model->session()->phones())
            text += QStringLiteral(" [%1 %2:%3 %4]")
                        .arg(listed.id, listed.host)
                        .arg(listed.port)
                        .arg(listed.fingerprint.left(12));
        return text;
    }

    // Starts the phone and the model, and waits for discovery to choose the phone.
    void startAndSelect() {
        phone = startPhone(state.path());
        ASSERT_TRUE(phone);
        makeModel();
        ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
            << "the only phone was not selected; " << describeModel().toStdString();
        ASSERT_EQ(model->session()->selected()->port, phone->ready().port)
            << describeModel().toStdString();
    }

    // Pairs with the phone's code and waits for the first page.
    void pair() {
        model->session()->pair(code);
        ASSERT_TRUE(model->session()->busy()) << describeModel().toStdString();
        ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }))
            << describeModel().toStdString();
        ASSERT_TRUE(model->session()->paired()) << describeModel().toStdString();
        ASSERT_EQ(model->session()->message(), QString());
    }

    // Loads pages until the phone says there are no more; returns how many pages that took.
    int loadToEnd() {
        int pages = 0;
        while (model->media()->more() && pages < 20) {
            model->media()->loadPage();
            EXPECT_TRUE(model->session()->busy());
            EXPECT_TRUE(waitUntil([&] { return !model->session()->busy(); }))
                << describeModel().toStdString();
            ++pages;
        }
        return pages;
    }

    // Downloads the listed item's original and checks it is the phone's file, byte for byte.
    void downloadWhole(const QString& name) {
        const Media photo = listed(name);
        QString error;
        const std::optional<QUrl> url = await(model->originals()->localFile(photo), &error);
        ASSERT_TRUE(url) << error.toStdString() << "; " << describeModel().toStdString();
        QFile original(media.filePath(photo.name));
        QFile copy(url->toLocalFile());
        ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        EXPECT_TRUE(original.readAll() == copy.readAll()) << "the saved original differs";
    }

    [[nodiscard]] Media listed(const QString& name) const {
        for (const Media& item : model->media()->items()) {
            if (item.name == name)
                return item;
        }
        ADD_FAILURE() << name.toStdString() << " is not listed";
        return {};
    }

    QTemporaryDir media;
    QTemporaryDir downloads;
    QTemporaryDir state;
    QList<MediaFile> files;
    const QString token = QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QString phoneId = QStringLiteral("e2e-") + token;
    const QString phoneName = QStringLiteral("E2E ") + token;
    const QString code = QStringLiteral("482913");
    std::shared_ptr<DesktopLog> desktop = std::make_shared<DesktopLog>();
    std::unique_ptr<SimulatedPhone> phone;
    std::unique_ptr<BrowserModel> model;
};

TEST_F(EndToEndTest, FindsTheOnlyPhonePairsWithItsCodeAndListsEveryPageNewestFirst) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    const Phone selected = *model->session()->selected();
    EXPECT_EQ(selected.id, phoneId);
    EXPECT_EQ(selected.name, phoneName);
    EXPECT_EQ(selected.model, QStringLiteral("Simulator"));
    EXPECT_EQ(selected.fingerprint, phone->ready().fingerprint);
    EXPECT_EQ(model->session()->phones().size(), 1) << describeModel().toStdString();
    EXPECT_FALSE(model->session()->paired());

    // The client reaches the phone by its advertised .local name, which only the system's
    // multicast DNS resolver (libnss-mdns, "mdns4_minimal" in /etc/nsswitch.conf) knows.
    ASSERT_TRUE(selected.host.endsWith(QStringLiteral(".local"))) << selected.host.toStdString();
    const QHostInfo host = QHostInfo::fromName(selected.host);
    ASSERT_EQ(host.error(), QHostInfo::NoError)
        << selected.host.toStdString() << " does not resolve: " << host.errorString().toStdString()
        << " (is libnss-mdns installed, with mdns4_minimal on the hosts line of "
           "/etc/nsswitch.conf?)";
    // On loopback, or the phone's host across the two-host network.
    const QString address = qEnvironmentVariable("ORRILA_PHONE_ADDRESS", "127.0.0.1");
    EXPECT_TRUE(host.addresses().contains(QHostAddress(address))) << address.toStdString();

    // A wrong code: the phone's own text, and no identity remembered.
    model->session()->pair(QStringLiteral("000000"));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }))
        << describeModel().toStdString();
    EXPECT_EQ(model->session()->message(), wrongCodeText);
    EXPECT_FALSE(model->session()->paired());
    const QString identityKey = QStringLiteral("phone-identity-") + phoneId;
    EXPECT_FALSE(QSettings().contains(identityKey));

    ASSERT_NO_FATAL_FAILURE(pair());
    EXPECT_EQ(QSettings().value(identityKey).toString(), phone->ready().fingerprint);
    EXPECT_EQ(model->media()->items().size(), 2);
    EXPECT_TRUE(model->media()->more());
    EXPECT_EQ(model->session()->mode(), ServingMode::fast);

    EXPECT_EQ(loadToEnd(), 2);
    EXPECT_FALSE(model->media()->more());
    EXPECT_EQ(model->session()->message(), QString());

    // Every file of the folder, newest first, as the phone describes it.
    const QList<Media>& items = model->media()->items();
    ASSERT_EQ(items.size(), files.size());
    QSet<qint64> ids;
    for (int i = 0; i < items.size(); ++i) {
        const MediaFile& file = files[files.size() - 1 - i];
        SCOPED_TRACE(file.name.toStdString());
        EXPECT_EQ(items[i].name, file.name);
        EXPECT_EQ(items[i].mime, file.mime);
        EXPECT_EQ(items[i].size, QFileInfo(media.filePath(file.name)).size());
        EXPECT_EQ(items[i].added, file.added * 1000);
        EXPECT_EQ(items[i].duration, file.duration);
        ids.insert(items[i].id);
    }
    EXPECT_EQ(ids.size(), items.size()) << "ids repeat";

    // Refresh starts over from the newest page.
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }))
        << describeModel().toStdString();
    ASSERT_EQ(model->media()->items().size(), 2);
    EXPECT_EQ(model->media()->items()[0].name, files.last().name);
    EXPECT_TRUE(model->media()->more());
}

TEST_F(EndToEndTest, FetchesAnOriginalOnceIntoDownloadsAndAThumbnailOnce) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    loadToEnd();
    const Media video = listed(QStringLiteral("DCIM/Camera/VID_20240501_1000.mp4"));
    const Media photo = listed(QStringLiteral("Pictures/Wallpaper.jpg"));

    // What the tiles see: the video is downloading, then it is not.
    QList<bool> downloadingSeen;
    QObject::connect(model->originals(), &Originals::downloadingChanged, model.get(),
                     [&] { downloadingSeen.append(model->originals()->isDownloading(video.id)); });

    QString error;
    const std::optional<QUrl> url = await(model->originals()->localFile(video), &error);
    ASSERT_TRUE(url) << error.toStdString() << "; " << describeModel().toStdString();
    EXPECT_EQ(downloadingSeen, (QList<bool>{true, false}));
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
    EXPECT_EQ(model->originals()->savedFile(video.id).value_or(QUrl()), *url);
    EXPECT_EQ(model->session()->message(), QString());

    // The same bytes, in the originals folder, under the item's own name, known to the index.
    ASSERT_TRUE(url->isLocalFile()) << url->toString().toStdString();
    const QFileInfo saved(url->toLocalFile());
    EXPECT_EQ(saved.absolutePath(), QFileInfo(storeRoot()).absoluteFilePath());
    EXPECT_EQ(saved.fileName(), QStringLiteral("VID_20240501_1000.mp4"));
    QFile original(media.filePath(video.name));
    QFile copy(saved.filePath());
    ASSERT_TRUE(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(original.readAll() == copy.readAll()) << "the saved original differs";

    QFile indexFile(QDir(storeRoot()).filePath(QStringLiteral(".orrila-index.json")));
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly)) << "no index file";
    const QJsonObject index = QJsonDocument::fromJson(indexFile.readAll()).object();
    const QString key = OriginalStore::key(video, phoneId + u':' + phone->ready().fingerprint);
    EXPECT_EQ(index.value(key).toObject().value(QLatin1String("fileName")).toString(),
              saved.fileName())
        << QJsonDocument(index).toJson().toStdString();
    EXPECT_EQ(index.value(key).toObject().value(QLatin1String("size")).toInteger(), video.size);

    // Asked again, and revealed: found on disk, nothing downloads.
    const std::optional<QUrl> again = await(model->originals()->localFile(video), &error);
    ASSERT_TRUE(again) << error.toStdString();
    EXPECT_EQ(*again, *url);
    model->originals()->reveal(video);
    ASSERT_TRUE(waitUntil([&] { return !desktop->revealed.isEmpty(); }));
    EXPECT_EQ(desktop->revealed, QList<QUrl>{*url});
    EXPECT_EQ(downloadingSeen.size(), 2) << "a second download started";

    model->originals()->showDownloads();
    EXPECT_EQ(desktop->opened, QList<QUrl>{QUrl::fromLocalFile(storeRoot())});

    // A thumbnail fits the phone's thumbnail size; the second comes from memory.
    const std::optional<std::optional<QImage>> thumbnail =
        await(model->thumbnails()->thumbnail(photo));
    ASSERT_TRUE(thumbnail && *thumbnail) << "no thumbnail";
    const QImage image = **thumbnail;
    EXPECT_FALSE(image.isNull());
    EXPECT_EQ(std::max(image.width(), image.height()), 96);
    EXPECT_GT(image.width(), image.height()) << "a landscape photo's thumbnail is landscape";
    const std::optional<std::optional<QImage>> cachedThumbnail =
        await(model->thumbnails()->thumbnail(photo));
    ASSERT_TRUE(cachedThumbnail && *cachedThumbnail);
    EXPECT_EQ(**cachedThumbnail, image);

    // The phone's own count: pairing, three pages, one original, one thumbnail.
    model->shutdown();
    const QJsonObject stats = phone->stop();
    ASSERT_FALSE(stats.isEmpty()) << phone->diagnostics().toStdString();
    EXPECT_EQ(stats.value(QLatin1String("requests")).toInteger(), 6)
        << QJsonDocument(stats).toJson().toStdString();
}

// Everything a busy window asks at once: the phone never sees more than four connections.
TEST_F(EndToEndTest, MixedLoadReachesThePhoneOnAtMostFourConnections) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    loadToEnd();
    const QList<Media> items = model->media()->items();
    ASSERT_GE(items.size(), 2);

    std::vector<std::shared_ptr<Outcome<std::optional<QImage>>>> thumbnails;
    for (int i = 0; i < 20; ++i) {
        thumbnails.push_back(std::make_shared<Outcome<std::optional<QImage>>>());
        collect(model->thumbnails()->thumbnail(items[i % items.size()]), thumbnails.back());
    }
    std::vector<std::shared_ptr<Outcome<QUrl>>> originals;
    for (int i = 0; i < 2; ++i) {
        originals.push_back(std::make_shared<Outcome<QUrl>>());
        collect(model->originals()->localFile(items[i]), originals.back());
    }
    model->media()->refresh();
    model->sms()->refreshSms();
    ASSERT_TRUE(waitUntil([&] {
        const auto done = [](const auto& outcome) { return outcome->done; };
        return !model->session()->busy() && !model->sms()->smsBusy() &&
               std::all_of(thumbnails.begin(), thumbnails.end(), done) &&
               std::all_of(originals.begin(), originals.end(), done);
    })) << describeModel().toStdString();
    for (const auto& thumbnail : thumbnails)
        EXPECT_TRUE(thumbnail->value && *thumbnail->value) << thumbnail->error.toStdString();
    for (const auto& original : originals)
        EXPECT_TRUE(original->value) << original->error.toStdString();
    EXPECT_EQ(model->session()->message(), QString());
    EXPECT_EQ(model->sms()->smsError(), QString());

    model->shutdown();
    const QJsonObject stats = phone->stop();
    ASSERT_FALSE(stats.isEmpty()) << phone->diagnostics().toStdString();
    EXPECT_LE(stats.value(QLatin1String("peakConnections")).toInteger(), 4)
        << QJsonDocument(stats).toJson().toStdString();
}

TEST_F(EndToEndTest, ReadsSmsPageByPageWithTheirCodes) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());

    model->sms()->refreshSms();
    ASSERT_TRUE(model->sms()->smsBusy());
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    EXPECT_EQ(model->sms()->smsError(), QString());
    EXPECT_EQ(model->sms()->messages().size(), 50);
    EXPECT_TRUE(model->sms()->smsMore());

    int olderPages = 0;
    while (model->sms()->smsMore() && olderPages < 10) {
        model->sms()->loadOlderSms();
        ASSERT_TRUE(model->sms()->smsBusy());
        ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
        ASSERT_EQ(model->sms()->smsError(), QString());
        ++olderPages;
    }
    EXPECT_EQ(olderPages, 2);

    // The simulator's 140 generated messages, newest first, each once.
    const QList<SmsMessage>& messages = model->sms()->messages();
    ASSERT_EQ(messages.size(), 140);
    QSet<qint64> ids;
    for (int i = 0; i < messages.size(); ++i) {
        ids.insert(messages[i].id);
        if (i > 0) {
            EXPECT_GE(messages[i - 1].date, messages[i].date) << "not newest first at " << i;
        }
    }
    EXPECT_EQ(ids.size(), messages.size()) << "messages repeat";

    // Codes: the five-digit ones of these senders, and nothing in a family text.
    const QRegularExpression fiveDigits(QStringLiteral("\\b(\\d{5})\\b"));
    int withCodes = 0;
    int checked = 0;
    for (const SmsMessage& message : messages) {
        const QStringList codes = message.codes();
        withCodes += codes.isEmpty() ? 0 : 1;
        SCOPED_TRACE(message.body.toStdString());
        if (message.sender == QLatin1String("Telegram") ||
            message.sender == QLatin1String("Steam") || message.sender == QLatin1String("Uber")) {
            const QRegularExpressionMatch match = fiveDigits.match(message.body);
            ASSERT_TRUE(match.hasMatch());
            EXPECT_TRUE(codes.contains(match.captured(1))) << codes.join(u',').toStdString();
            ++checked;
        }
        if (message.sender == QLatin1String("Mum")) {
            EXPECT_TRUE(codes.isEmpty()) << codes.join(u',').toStdString();
        }
    }
    EXPECT_GT(checked, 0);
    EXPECT_GT(withCodes, checked);

    model->sms()->clearSms();
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_FALSE(model->sms()->smsMore());
}

TEST_F(EndToEndTest, MovesClipboardTextBothWays) {
    phone = startPhone(state.path(), {"--clipboard", QStringLiteral("Held by the phone \u2713")});
    ASSERT_TRUE(phone);
    makeModel();
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << describeModel().toStdString();
    ASSERT_NO_FATAL_FAILURE(pair());

    const auto transfer = [&](ClipboardTransfer::ClipboardAction action) {
        model->clipboard()->transferClipboard(action);
        EXPECT_TRUE(model->clipboard()->clipboardBusy());
        EXPECT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    };

    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), QStringLiteral("Copied on this computer."));
    EXPECT_EQ(desktop->clipboardWrites, QStringList{QStringLiteral("Held by the phone \u2713")});

    desktop->clipboardText = QStringLiteral("From the desk \U0001F642");
    transfer(ClipboardTransfer::ClipboardAction::send);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), QStringLiteral("Copied on phone."));

    desktop->clipboardText = QStringLiteral("replaced meanwhile");
    transfer(ClipboardTransfer::ClipboardAction::receive);
    EXPECT_EQ(model->clipboard()->clipboardStatus(), QStringLiteral("Copied on this computer."));
    EXPECT_EQ(desktop->clipboardWrites.size(), 2);
    EXPECT_EQ(desktop->clipboardText, QStringLiteral("From the desk \U0001F642"));

    // Nothing to send: refused before the phone is asked.
    // (The refusal may come before transferClipboard returns.)
    desktop->clipboardText.clear();
    model->clipboard()->transferClipboard(ClipboardTransfer::ClipboardAction::send);
    EXPECT_TRUE(waitUntil([&] { return !model->clipboard()->clipboardBusy(); }));
    EXPECT_EQ(model->clipboard()->clipboardStatus(),
              QStringLiteral("Copy text up to 64 KiB first."));
    EXPECT_EQ(model->session()->message(), QString());
    EXPECT_EQ(desktop->clipboardWrites.size(), 2);

    // The phone's own count: pairing, the first page, get, send, get.
    model->shutdown();
    const QJsonObject stats = phone->stop();
    ASSERT_FALSE(stats.isEmpty()) << phone->diagnostics().toStdString();
    EXPECT_EQ(stats.value(QLatin1String("requests")).toInteger(), 5)
        << QJsonDocument(stats).toJson().toStdString();
}

TEST_F(EndToEndTest, AnExpiredPairingReturnsToThePairingViewWithThePhonesText) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    model->sms()->refreshSms();
    ASSERT_TRUE(waitUntil([&] { return !model->sms()->smsBusy(); }));
    ASSERT_FALSE(model->sms()->messages().isEmpty());

    ASSERT_TRUE(phone->revokePairings(patienceMs)) << phone->diagnostics().toStdString();
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }))
        << describeModel().toStdString();
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_TRUE(model->sms()->messages().isEmpty());
    EXPECT_EQ(model->session()->message(),
              QStringLiteral("Pairing expired. Enter the code shown on your phone."));

    // The same phone stays selected; its code pairs again.
    EXPECT_EQ(model->session()->selected()->port, phone->ready().port);
    ASSERT_NO_FATAL_FAILURE(pair());
    EXPECT_EQ(model->media()->items().size(), 2);
}

TEST_F(EndToEndTest, ThePhoneRestartingOnAnotherPortIsSelectedAgainAndPairsAgain) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    const Phone before = *model->session()->selected();

    phone->stop();
    ASSERT_TRUE(waitUntil([&] { return model->session()->phones().isEmpty(); }))
        << describeModel().toStdString();
    EXPECT_EQ(model->session()->message(), unavailableText);
    EXPECT_TRUE(model->session()->paired())
        << "a vanished phone keeps its pairing until it comes back";

    // Same certificate (same state folder), another port; the kernel could hand out the old one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        phone = startPhone(state.path());
        ASSERT_TRUE(phone);
        if (phone->ready().port != before.port)
            break;
        phone->stop();
    }
    ASSERT_NE(phone->ready().port, before.port);
    ASSERT_EQ(phone->ready().fingerprint, before.fingerprint);

    ASSERT_TRUE(waitUntil([&] {
        return model->session()->selected() &&
               model->session()->selected()->port == phone->ready().port;
    })) << describeModel().toStdString();
    EXPECT_EQ(model->session()->message(), sharingRestartedText);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());

    ASSERT_NO_FATAL_FAILURE(pair());
    EXPECT_EQ(model->media()->items().size(), 2);
}

TEST_F(EndToEndTest, ThePhoneComingBackWithAnotherCertificateIsRefusedWithoutContact) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    const Phone before = *model->session()->selected();

    phone->stop();
    ASSERT_TRUE(waitUntil([&] { return model->session()->phones().isEmpty(); }))
        << describeModel().toStdString();

    // Same id, no kept state: a new key and certificate.
    phone = startPhone(std::nullopt);
    ASSERT_TRUE(phone);
    ASSERT_EQ(phone->ready().id, phoneId);
    ASSERT_NE(phone->ready().fingerprint, before.fingerprint);

    ASSERT_TRUE(waitUntil([&] {
        return model->session()->selected() &&
               model->session()->selected()->fingerprint == phone->ready().fingerprint;
    })) << describeModel().toStdString();
    // Refused as it appears, before any code.
    EXPECT_EQ(model->session()->message(), identityChangedText);
    EXPECT_FALSE(model->session()->paired());

    QSignalSpy busy(model->session(), &PhoneSession::busyChanged);
    for (int attempt = 0; attempt < 2; ++attempt) {
        model->session()->pair(code);
        EXPECT_EQ(model->session()->message(), identityChangedText);
        EXPECT_FALSE(model->session()->paired());
    }
    EXPECT_EQ(busy.count(), 0) << "a pairing started";
    EXPECT_EQ(QSettings().value(QStringLiteral("phone-identity-") + phoneId).toString(),
              before.fingerprint)
        << "the remembered identity changed";

    // The phone never heard from the desktop.
    model->shutdown();
    const QJsonObject stats = phone->stop();
    ASSERT_FALSE(stats.isEmpty()) << phone->diagnostics().toStdString();
    EXPECT_EQ(stats.value(QLatin1String("connections")).toInteger(), 0);
    EXPECT_EQ(stats.value(QLatin1String("requests")).toInteger(), 0);
}

TEST_F(EndToEndTest, ANewCertificateIsTrustedOnlyAfterConfirmingAndPairing) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    const QString old = model->session()->selected()->fingerprint;
    const QString identityKey = PhoneIdentities::key(phoneId);

    // The phone app was reinstalled: same id, a new key and certificate.
    phone->stop();
    ASSERT_TRUE(waitUntil([&] { return model->session()->phones().isEmpty(); }))
        << describeModel().toStdString();
    phone = startPhone(std::nullopt);
    ASSERT_TRUE(phone);
    const QString fresh = phone->ready().fingerprint;
    ASSERT_NE(fresh, old);
    ASSERT_TRUE(waitUntil([&] {
        return model->session()->selected() && model->session()->selected()->fingerprint == fresh;
    })) << describeModel().toStdString();

    // Refused, with the remembered identity offered for comparison; as long as the user does not
    // confirm (a cancelled confirmation never reaches the model), it stays refused.
    for (int attempt = 0; attempt < 2; ++attempt) {
        model->session()->pair(code);
        EXPECT_EQ(model->session()->message(), identityChangedText);
        EXPECT_EQ(model->session()->rememberedIdentity(), old);
        EXPECT_FALSE(model->session()->busy());
    }
    EXPECT_EQ(QSettings().value(identityKey).toString(), old);

    model->session()->trustNewIdentity(fresh);
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_TRUE(model->session()->rememberedIdentity().isEmpty());

    // A wrong code: the phone says so, and the old identity stays.
    model->session()->pair(QStringLiteral("000000"));
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }))
        << describeModel().toStdString();
    EXPECT_EQ(model->session()->message(), wrongCodeText);
    EXPECT_FALSE(model->session()->paired());
    EXPECT_EQ(QSettings().value(identityKey).toString(), old);

    // The right code: paired, and the new identity replaces the old one.
    ASSERT_NO_FATAL_FAILURE(pair());
    EXPECT_EQ(model->media()->items().size(), 2);
    EXPECT_EQ(QSettings().value(identityKey).toString(), fresh);

    // Two pairings and the first page reached the phone; the refusals sent nothing.
    model->shutdown();
    const QJsonObject stats = phone->stop();
    ASSERT_FALSE(stats.isEmpty()) << phone->diagnostics().toStdString();
    EXPECT_EQ(stats.value(QLatin1String("requests")).toInteger(), 3);
}

TEST_F(EndToEndTest, ALookAlikeIdIsRefusedAsTheSamePhoneWithAnotherIdentity) {
    // "\u212A" (KELVIN SIGN) is canonically equivalent to "K".
    const QString plain = QStringLiteral("K7-") + token;
    const QString lookAlike = QStringLiteral(u"\u212A7-") + token;
    phone = startPhone(state.path(), {"--id", plain});
    ASSERT_TRUE(phone);
    makeModel();
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << describeModel().toStdString();
    ASSERT_EQ(model->session()->selected()->id, plain);
    ASSERT_NO_FATAL_FAILURE(pair());
    const QString old = model->session()->selected()->fingerprint;
    phone->stop();

    // Another device with its own certificate advertises the other spelling.
    phone = startPhone(std::nullopt, {"--id", lookAlike});
    ASSERT_TRUE(phone);
    ASSERT_EQ(phone->ready().id, lookAlike);
    ASSERT_TRUE(waitUntil([&] {
        return model->session()->selected() &&
               model->session()->selected()->fingerprint == phone->ready().fingerprint;
    })) << describeModel().toStdString();
    model->session()->pair(code);
    EXPECT_EQ(model->session()->message(), identityChangedText);
    EXPECT_EQ(model->session()->rememberedIdentity(), old);
    EXPECT_FALSE(model->session()->busy());

    model->shutdown();
    const QJsonObject stats = phone->stop();
    ASSERT_FALSE(stats.isEmpty()) << phone->diagnostics().toStdString();
    EXPECT_EQ(stats.value(QLatin1String("connections")).toInteger(), 0);
    EXPECT_EQ(stats.value(QLatin1String("requests")).toInteger(), 0);
    PhoneIdentities::forget(plain);
}

} // namespace

// Across the two-host network of scripts/two-hosts.sh alone (./test runs these there).
class TwoHostsTest : public EndToEndTest {
protected:
    void SetUp() override {
        if (!TwoHosts::active())
            GTEST_SKIP() << "runs across scripts/two-hosts.sh";
        EndToEndTest::SetUp();
    }
    // The network as it was before the phone stops, so that its goodbye is heard.
    void TearDown() override {
        if (TwoHosts::active()) {
            TwoHosts::network({"multicast", "pass"});
            TwoHosts::network({"desktop-ipv6", "on"});
        }
        EndToEndTest::TearDown();
    }
};

TEST_F(TwoHostsTest, APhoneAnnouncedOnIPv4AndIPv6StaysListedWhenItsIPv6AnnouncementGoes) {
    LogCapture log;
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    const QString instance = phone->ready().instance;
    ASSERT_TRUE(waitUntil([&] { return TwoHosts::protocolsSeen(instance).size() == 2; }))
        << TwoHosts::protocolsSeen(instance).join(u',').toStdString();
    ASSERT_EQ(TwoHosts::protocolsSeen(instance), (QStringList{"IPv4", "IPv6"}));
    const Phone before = *model->session()->selected();

    // The desktop's link loses IPv6: its daemon removes the phone's IPv6 announcement, and
    // discovery hears of it.
    TwoHosts::network({"desktop-ipv6", "off"});
    ASSERT_TRUE(waitUntil([&] {
        return log.has("orrila.discovery", QtDebugMsg, {"Avahi:", "removed", instance});
    })) << TwoHosts::protocolsSeen(instance).join(u',').toStdString();
    EXPECT_EQ(TwoHosts::protocolsSeen(instance), QStringList{"IPv4"});
    EXPECT_EQ(model->session()->phones().size(), 1) << describeModel().toStdString();
    ASSERT_TRUE(model->session()->selected().has_value()) << describeModel().toStdString();
    EXPECT_EQ(*model->session()->selected(), before);

    // And it answers there: paired, an original downloaded byte-identical.
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(downloadWhole(QStringLiteral("Pictures/Wallpaper.jpg")));
}

TEST_F(TwoHostsTest, WithMulticastDroppedThePhoneIsNotFound) {
    TwoHosts::network({"multicast", "drop"});
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);
    const int ip = TwoHosts::network({"dropped", "ip"}).toInt();
    const int ip6 = TwoHosts::network({"dropped", "ip6"}).toInt();
    makeModel();
    // The desktop asked on both families once the program browsed, and the switch dropped it.
    ASSERT_TRUE(waitUntil([&] {
        return TwoHosts::network({"dropped", "ip"}).toInt() > ip &&
               TwoHosts::network({"dropped", "ip6"}).toInt() > ip6;
    }));
    EXPECT_TRUE(TwoHosts::protocolsSeen(phone->ready().instance).isEmpty());
    EXPECT_TRUE(model->session()->phones().isEmpty()) << describeModel().toStdString();

    // The switch was all that hid it: multicast passes, the phone announces itself again, and
    // is found.
    TwoHosts::network({"multicast", "pass"});
    phone->stop();
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);
    ASSERT_TRUE(waitUntil([&] {
        return model->session()->selected() &&
               model->session()->selected()->port == phone->ready().port;
    })) << describeModel().toStdString();
}

// What the namespace's Avahi answers to a unicast question at its port 5353, and from where: its
// reply comes from the interface's address, so a question to another address of the same host
// (127.0.0.2 reaches the same daemon) is answered from 127.0.0.1 and does not count. Where
// nobody listens (the daemon runs without IPv6) the question ends unanswered.
TEST_F(EndToEndTest, TheResponderAnswersAUnicastQuestionOnlyFromTheAddressAsked) {
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);
    struct Case {
        const char* address;
        ServiceQuery::Outcome outcome;
    };
    for (const Case& asked : {Case{"127.0.0.1", ServiceQuery::Outcome::answered},
                              Case{"127.0.0.2", ServiceQuery::Outcome::silent},
                              Case{"::1", ServiceQuery::Outcome::silent}}) {
        SCOPED_TRACE(asked.address);
        const std::unique_ptr<ServiceQuery> query = makeServiceQuery();
        std::optional<ServiceQuery::Answer> answer;
        query->ask(QHostAddress(QString::fromLatin1(asked.address)),
                   QStringLiteral("_orrila._tcp.local."),
                   [&](const ServiceQuery::Answer& given) { answer = given; });
        EXPECT_FALSE(answer) << "answered within the call";
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->outcome, asked.outcome);
        if (asked.outcome != ServiceQuery::Outcome::answered) {
            EXPECT_TRUE(answer->services.isEmpty());
            continue;
        }
        // Other tests' phones may be announced too; this phone is among them, whole.
        std::optional<Phone> found;
        for (const ServiceQuery::Service& service : answer->services) {
            const auto phoneOf =
                phoneFromService(service.instance, asked.address, service.port, service.txt);
            if (phoneOf && phoneOf->id == phoneId)
                found = phoneOf;
        }
        ASSERT_TRUE(found) << answer->services.size() << " services";
        EXPECT_EQ(found->port, phone->ready().port);
        EXPECT_EQ(found->fingerprint, phone->ready().fingerprint);
        EXPECT_EQ(found->name, phoneName);
        EXPECT_EQ(found->model, QStringLiteral("Simulator"));
    }
}

// Behind a network that drops multicast: nothing is found, the address the user types finds the
// phone (and tells that multicast looks filtered), it pairs and an original arrives whole; after
// a restart the phone is listed again from its last address, and not when that address answers
// with another identity than the one remembered.
TEST_F(EndToEndTest, ConnectsByAddressAndComesBackFromTheLastAddress) {
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);
    makeModel(true);
    model->byAddress()->connectTo(QStringLiteral("not an address!"));
    EXPECT_FALSE(model->byAddress()->asking());
    EXPECT_FALSE(model->byAddress()->status().isEmpty());
    EXPECT_TRUE(model->session()->phones().isEmpty());

    model->byAddress()->connectTo(QStringLiteral(" 127.0.0.1 "));
    EXPECT_TRUE(model->byAddress()->asking());
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << model->byAddress()->status().toStdString() << "; " << describeModel().toStdString();
    EXPECT_FALSE(model->byAddress()->asking());
    const Phone reached = *model->session()->selected();
    EXPECT_EQ(reached.id, phoneId);
    EXPECT_EQ(reached.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reached.port, phone->ready().port);
    EXPECT_EQ(reached.fingerprint, phone->ready().fingerprint);
    EXPECT_EQ(reached.claim, Phone::Claim::alone);
    EXPECT_TRUE(model->byAddress()->multicastFiltered());

    ASSERT_NO_FATAL_FAILURE(pair());
    loadToEnd();
    ASSERT_NO_FATAL_FAILURE(downloadWhole(QStringLiteral("Pictures/Wallpaper.jpg")));

    // A restart, multicast still dropped: listed from the last address, with what it answers.
    model->shutdown();
    model.reset();
    makeModel(true);
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << describeModel().toStdString();
    EXPECT_EQ(*model->session()->selected(), reached);

    // The address now answers with another identity than the one remembered: not listed.
    model->shutdown();
    model.reset();
    PhoneIdentities::remember(phoneId, QString(64, u'a'));
    makeModel(true);
    QSignalSpy asked(model->byAddress(), &PhoneByAddress::lastAddressesAsked);
    ASSERT_TRUE(waitUntil([&] { return asked.count() > 0; }));
    EXPECT_TRUE(model->session()->phones().isEmpty()) << describeModel().toStdString();
}

// Behind the switch that drops multicast: reached by the address typed, with multicast said to be
// filtered, paired and an original downloaded whole; after a restart, multicast still dropped,
// listed again from its last address.
TEST_F(TwoHostsTest, WithMulticastDroppedThePhoneIsReachedByItsAddressAndAgainAfterARestart) {
    TwoHosts::network({"multicast", "drop"});
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);
    const QString address = qEnvironmentVariable("ORRILA_PHONE_ADDRESS");
    ASSERT_FALSE(address.isEmpty());
    makeModel();
    model->byAddress()->connectTo(address);
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << model->byAddress()->status().toStdString() << "; " << describeModel().toStdString();
    const Phone reached = *model->session()->selected();
    EXPECT_EQ(reached.host, address);
    EXPECT_EQ(reached.port, phone->ready().port);
    EXPECT_TRUE(model->byAddress()->multicastFiltered());
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(downloadWhole(QStringLiteral("Pictures/Wallpaper.jpg")));

    model->shutdown();
    model.reset();
    makeModel();
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << describeModel().toStdString();
    EXPECT_EQ(*model->session()->selected(), reached);
    EXPECT_TRUE(model->session()->phones().size() == 1) << describeModel().toStdString();
}

// Found by multicast and paired; then the phone says goodbye, the switch drops multicast and the
// phone starts again, unheard. After a restart the program lists it again from the address
// discovery found it at, and an original arrives whole.
TEST_F(TwoHostsTest, APhoneFoundByMulticastComesBackFromItsLastAddressOnceMulticastIsDropped) {
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    ASSERT_NO_FATAL_FAILURE(pair());
    model->shutdown();
    model.reset();
    // Its goodbye heard while multicast passes: the desktop's daemon keeps nothing of it.
    phone->stop();
    ASSERT_TRUE(waitUntil([] { return TwoHosts::servicesSeen().isEmpty(); }))
        << TwoHosts::servicesSeen().join(u',').toStdString();
    TwoHosts::network({"multicast", "drop"});
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);

    makeModel();
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << describeModel().toStdString();
    EXPECT_EQ(model->session()->selected()->host, qEnvironmentVariable("ORRILA_PHONE_ADDRESS"));
    EXPECT_EQ(model->session()->selected()->port, phone->ready().port);
    EXPECT_EQ(model->session()->selected()->fingerprint, phone->ready().fingerprint);
    EXPECT_TRUE(TwoHosts::protocolsSeen(phone->ready().instance).isEmpty());
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(downloadWhole(QStringLiteral("Pictures/Wallpaper.jpg")));
}

// A phone reached by its address stays listed while it answers as itself, and leaves the list
// once it no longer does, as a service found by browsing goes with its removal.
TEST_F(EndToEndTest, APhoneReachedByAddressLeavesTheListWhenItNoLongerAnswers) {
    phone = startPhone(state.path());
    ASSERT_TRUE(phone);
    makeModel(true);
    model->byAddress()->connectTo(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(waitUntil([&] { return model->session()->selected().has_value(); }))
        << model->byAddress()->status().toStdString() << "; " << describeModel().toStdString();
    QSignalSpy asked(model->byAddress(), &PhoneByAddress::reachedAsked);
    ASSERT_TRUE(waitUntil([&] { return asked.count() > 0; }));
    EXPECT_EQ(model->session()->phones().size(), 1) << describeModel().toStdString();

    phone->stop();
    ASSERT_TRUE(waitUntil([&] { return model->session()->phones().isEmpty(); }))
        << describeModel().toStdString();
}

// Where the link carries IPv6 alone, the phone is heard on IPv6 alone, and its name either does
// not resolve where the system asks IPv4 names only or resolves to an IPv4 address that does not
// answer: it is reached at the IPv6 address discovery resolved, paired, and an original arrives
// whole.
TEST_F(TwoHostsTest, APhoneHeardOnlyOnIPv6IsReachedAtItsIPv6Address) {
    TwoHosts::network({"ipv4", "drop"});
    ASSERT_NO_FATAL_FAILURE(startAndSelect());
    EXPECT_EQ(TwoHosts::protocolsSeen(phone->ready().instance), QStringList{"IPv6"});
    EXPECT_EQ(QHostAddress(model->session()->selected()->address).protocol(),
              QAbstractSocket::IPv6Protocol)
        << describeModel().toStdString();
    ASSERT_NO_FATAL_FAILURE(pair());
    ASSERT_NO_FATAL_FAILURE(downloadWhole(QStringLiteral("Pictures/Wallpaper.jpg")));
}
