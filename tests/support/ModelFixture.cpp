/*
 * Builds a BrowserModel on fakes and keeps plain pointers to them, through which tests drive the
 * model after it has taken ownership. Those pointers hold only until the next makeModel() or
 * TearDown(). Advertisements enter through discovery, while pairing goes through the model's own
 * session.
 */
#include "support/ModelFixture.h"

#include "store/OriginalStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>

void ModelFixture::SetUp() {
    ASSERT_TRUE(m_downloads.isValid());
    // Cleared before the model is built, so no preference of an earlier test reaches it.
    QSettings().clear();
    makeModel();
}

void ModelFixture::TearDown() {
    model.reset();
    // Clients of the model are deleted later; let that happen inside this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ModelFixture::makeModel() {
    // The old model and its deferred deletions are finished before a new one is built over the
    // same folder.
    model.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto discoveryBackend = std::make_unique<FakeDiscoveryBackend>();
    // Each plain pointer is taken before the move that empties its owner.
    backend = discoveryBackend.get();
    auto phoneDiscovery = std::make_unique<PhoneDiscovery>(std::move(discoveryBackend));
    discovery = phoneDiscovery.get();
    auto fileManager = std::make_unique<FakeFileManager>();
    files = fileManager.get();
    auto systemClipboard = std::make_unique<FakeClipboard>();
    clipboard = systemClipboard.get();
    std::unique_ptr<DesktopNotifications> notes;
    // Stays null with custom notifications, rather than pointing at the previous model's fake.
    notifications = nullptr;
    if (makeNotifications) {
        notes = makeNotifications();
    } else {
        auto fake = std::make_unique<FakeNotifications>();
        notifications = fake.get();
        notes = std::move(fake);
    }
    m_services.clear();
    model = std::make_unique<BrowserModel>(std::make_unique<OriginalStore>(folder()),
                                           std::move(phoneDiscovery), std::move(fileManager),
                                           std::move(systemClipboard), std::move(notes));
}

void ModelFixture::advertise(const Phone& phone) {
    const PhoneDiscovery::ServiceName name{QStringLiteral("Orrila ") + phone.id,
                                           QStringLiteral("_orrila._tcp."),
                                           QStringLiteral("local.")};
    // Each advertisement gets a new handle, also for a known id. Both calls below must carry it,
    // so that the address reaches the service just found.
    const ServiceHandle handle = m_nextHandle++;
    m_services.insert(phone.id, handle);
    discovery->serviceFound(handle, name);
    discovery->addressResolved(handle, phone.host, phone.port, txtRecord(phone));
}

void ModelFixture::withdraw(const QString& phoneId) {
    m_services.remove(phoneId);
    // All three parts must equal those in advertise(), as the service is removed by name.
    discovery->serviceRemoved({QStringLiteral("Orrila ") + phoneId, QStringLiteral("_orrila._tcp."),
                               QStringLiteral("local.")});
}

void ModelFixture::publish(const QList<Phone>& phones) {
    emit discovery->changed(phones);
}

bool ModelFixture::pairWith(FakePhone& phone, const QString& id) {
    model->select(phone.phone(id));
    model->session()->pair(phone.code);
    // False on a timeout and also when the session ends without being paired, as after a wrong
    // code.
    return waitUntil([&] { return !model->session()->busy(); }) && model->session()->paired();
}

QStringList ModelFixture::folderEntries() const {
    return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
