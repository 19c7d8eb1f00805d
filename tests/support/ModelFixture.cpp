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

namespace {
// What the test's own maker makes, or else the fixture's fake, which `fake` then points to.
template <typename Seam, typename Fake>
std::unique_ptr<Seam> madeOrFake(const std::function<std::unique_ptr<Seam>()>& make, Fake*& fake) {
    fake = nullptr;
    if (make)
        return make();
    auto made = std::make_unique<Fake>();
    fake = made.get();
    return made;
}
} // namespace

void ModelFixture::makeModel() {
    model.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto discoveryBackend = std::make_unique<FakeDiscoveryBackend>();
    backend = discoveryBackend.get();
    auto phoneDiscovery = std::make_unique<PhoneDiscovery>(std::move(discoveryBackend));
    discovery = phoneDiscovery.get();
    auto fileManager = std::make_unique<FakeFileManager>();
    files = fileManager.get();
    auto systemClipboard = std::make_unique<FakeClipboard>();
    clipboard = systemClipboard.get();
    std::unique_ptr<DesktopNotifications> notes = madeOrFake(makeNotifications, notifications);
    std::unique_ptr<TokenVault> tokens = madeOrFake(makeVault, vault);
    m_services.clear();
    model = std::make_unique<BrowserModel>(
        makeStore ? makeStore(folder()) : std::make_unique<OriginalStore>(folder()),
        std::move(phoneDiscovery), std::move(fileManager), std::move(systemClipboard),
        std::move(notes), std::move(tokens));
}

void ModelFixture::advertise(const Phone& phone, const QString& instance) {
    const QString name = instance.isEmpty() ? QStringLiteral("Orrila ") + phone.id : instance;
    // A service restarted under its name is the same service with new records, as the platform
    // reports it.
    auto handle = m_services.constFind(name);
    if (handle == m_services.cend())
        handle = m_services.insert(name, m_nextHandle++);
    // Found again: nothing for a handle discovery follows, anew for one it forgot.
    discovery->serviceFound(*handle,
                            {name, QStringLiteral("_orrila._tcp."), QStringLiteral("local.")});
    discovery->addressResolved(*handle, phone.host, phone.port, txtRecord(phone));
}

void ModelFixture::withdraw(const QString& phoneId, const QString& instance) {
    const QString name = instance.isEmpty() ? QStringLiteral("Orrila ") + phoneId : instance;
    const auto handle = m_services.constFind(name);
    if (handle == m_services.cend())
        return;
    const ServiceHandle gone = *handle;
    m_services.erase(handle);
    discovery->serviceRemoved(gone);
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
