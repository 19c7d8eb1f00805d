#pragma once

#include "support/SeamFakes.h"

#include "model/BrowserModel.h"
#include "model/PageAhead.h"
#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "protocol/DiscoveryBackend.h"
#include "protocol/Errors.h"
#include "protocol/PhoneDiscovery.h"
#include "store/OriginalStore.h"
#include "support/FakePhone.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T>& value, std::exception_ptr& error,
                         bool& done) {
    try {
        value = co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

// Runs the event loop until the condition holds; false after the timeout.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
    return QTest::qWaitFor(condition, timeoutMs);
}

// The task's result, or its error rethrown. (QCoro::waitFor never returns when the task throws.)
template <typename T> T await(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = settle(std::move(task), value, error, done);
    if (!waitUntil([&] { return done; }))
        throw std::runtime_error("the task did not finish");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

// What tests read of the model beyond its interface.
class BrowserModelTestAccess {
public:
    // The ids of the downloads running now.
    static QList<qint64> transferIds(const BrowserModel& model) {
        return model.originals()->m_transfers.keys();
    }
    // Every listed item whose original the store holds, with its file.
    static QHash<qint64, QUrl> saved(const BrowserModel& model) {
        QHash<qint64, QUrl> files;
        for (const Media& media : model.media()->items()) {
            if (const std::optional<QUrl> file = model.originals()->savedFile(media))
                files.insert(media.id, *file);
        }
        return files;
    }
    // The page asked for ahead of the user failed, and nobody waits for it.
    static bool pageAheadFailed(const BrowserModel& model) {
        const auto& ahead = model.media()->m_pageAhead;
        return ahead && ahead->failed();
    }
    // Some page is asked for ahead of the user.
    static bool pageAhead(const BrowserModel& model) { return bool(model.media()->m_pageAhead); }
};

// A model over a temporary Downloads folder, with discovery, file manager and clipboard at their
// seams, and empty preferences.
class ModelFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new model over the same folder (as after a restart); the old one is destroyed first.
    void makeModel();

    // Advertises the phone through discovery as a service named `instance`, by default for its
    // id; advertising under the same name again (a restarted phone) gives that service new
    // records. Another name is another service, which may claim the same id.
    void advertise(const Phone& phone, const QString& instance = {});
    // Withdraws the service (a goodbye).
    void withdraw(const QString& phoneId, const QString& instance = {});
    // Hands a complete list to the model the way discovery does.
    void publish(const QList<Phone>& phones);

    // Selects the fake phone and pairs with its code; true once the first page is listed.
    bool pairWith(FakePhone& phone, const QString& id = QStringLiteral("p1"));

    [[nodiscard]] QString folder() const { return m_downloads.path() + QStringLiteral("/Orrila"); }
    // Every file in the folder, hidden ones included, sorted.
    [[nodiscard]] QStringList folderEntries() const;

    QTemporaryDir m_downloads;
    std::unique_ptr<BrowserModel> model;
    PhoneDiscovery* discovery = nullptr;
    FakeDiscoveryBackend* backend = nullptr;
    FakeFileManager* files = nullptr;
    FakeClipboard* clipboard = nullptr;
    // The model's notifications; null when makeNotifications made them.
    FakeNotifications* notifications = nullptr;
    // Makes the next model's store over the folder instead of a plain OriginalStore.
    std::function<std::unique_ptr<OriginalStore>(const QString& folder)> makeStore;
    // Makes the next model's notifications instead of a FakeNotifications.
    std::function<std::unique_ptr<DesktopNotifications>()> makeNotifications;
    // The model's secret store; null when makeVault made it.
    FakeTokenVault* vault = nullptr;
    // Makes the next model's secret store instead of a FakeTokenVault (never available), so
    // that no test meets the desktop's own.
    std::function<std::unique_ptr<TokenVault>()> makeVault;

private:
    QHash<QString, ServiceHandle> m_services;
    ServiceHandle m_nextHandle = 1;
};
