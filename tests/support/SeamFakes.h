#pragma once

#include "platform/DesktopNotifications.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "platform/TokenVault.h"
#include "protocol/DiscoveryBackend.h"
#include "protocol/Phone.h"

#include <QByteArray>
#include <QCoro/QCoroSignal>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <iterator>
#include <optional>

// Discovery's platform side, driven by the test through PhoneDiscovery's entry points.
class FakeDiscoveryBackend : public DiscoveryBackend {
public:
    void startBrowsing(DiscoverySink&, const QString&, const QString&) override { ++starts; }
    void resolve(ServiceHandle, int) override {}
    void stopHandle(ServiceHandle) override {}
    void stopResolving(ServiceHandle) override {}
    void stopBrowsing() override { ++stops; }
    int starts = 0;
    int stops = 0;
};

class FakeFileManager : public FileManager {
public:
    void revealFile(const QUrl& file) override { revealed.append(file); }
    void openFolder(const QUrl& folder) override { opened.append(folder); }
    void openFile(const QUrl& file) override { openedFiles.append(file); }
    QList<QUrl> revealed;
    QList<QUrl> opened;
    QList<QUrl> openedFiles;
};

class FakeClipboard : public SystemClipboard {
public:
    [[nodiscard]] QString readText() const override { return text; }
    bool writeText(const QString& value) override {
        ++writes;
        if (refuses)
            return false;
        text = value;
        secret = false;
        return true;
    }
    bool writeSecret(const QString& value, std::chrono::milliseconds lifetime) override {
        secretLifetime = lifetime;
        const bool taken = writeText(value);
        secret = taken || secret;
        return taken;
    }
    bool clearIfHolding(const QString& value) override {
        if (value.isEmpty() || text != value)
            return false;
        text.clear();
        secret = false;
        ++clears;
        return true;
    }
    QString text;
    // The text carries the password-manager hint, and is handed out for this long.
    bool secret = false;
    std::chrono::milliseconds secretLifetime{0};
    int writes = 0;
    int clears = 0;
    // As an X server that refuses the selection owner's timestamp: nothing changes.
    bool refuses = false;
};

// Notes recorded instead of shown; the test chooses their actions.
class FakeNotifications : public DesktopNotifications {
public:
    void show(const Note& note) override { notes.append(note); }
    QList<Note> notes;
};

// A secret store held by the test: tokens in memory under "<id>:<fingerprint>". Lookups answer at
// once, or, while `holding`, when the test calls release(). Unavailable unless told.
class FakeTokenVault : public TokenVault {
    Q_OBJECT
public:
    [[nodiscard]] bool available() const override { return isAvailable; }
    QCoro::Task<std::optional<QString>> lookup(Key key) override {
        ++lookups;
        const QString name = key.phoneId + QLatin1Char(':') + key.fingerprint;
        if (holding) {
            auto release = qCoro(this, &FakeTokenVault::released);
            co_await release;
        }
        co_return tokens.contains(name) ? std::optional<QString>(tokens.value(name)) : std::nullopt;
    }
    QCoro::Task<bool> store(Key key, QString token) override {
        tokens.insert(key.phoneId + QLatin1Char(':') + key.fingerprint, token);
        co_return true;
    }
    QCoro::Task<bool> remove(QString phoneId) override {
        const QString prefix = phoneId + QLatin1Char(':');
        for (auto entry = tokens.begin(); entry != tokens.end();)
            entry = entry.key().startsWith(prefix) ? tokens.erase(entry) : std::next(entry);
        co_return true;
    }
    QCoro::Task<bool> removeAll() override {
        tokens.clear();
        co_return true;
    }
    void release() { emit released(); }

    bool isAvailable = false;
    bool holding = false;
    int lookups = 0;
    QHash<QString, QString> tokens;

signals:
    void released();
};

// The raw TXT record a phone advertises.
[[nodiscard]] QByteArray txtRecord(const Phone& phone);
