#pragma once

#include "model/BatchDownload.h"
#include "model/ClipboardTransfer.h"
#include "model/DragHints.h"
#include "model/MediaListing.h"
#include "model/MediaSelection.h"
#include "model/Originals.h"
#include "model/PhoneByAddress.h"
#include "model/PhoneSession.h"
#include "model/SmsFeed.h"
#include "model/Thumbnails.h"
#include "platform/DesktopNotifications.h"
#include "protocol/Phone.h"

#include <QList>
#include <QObject>
#include <memory>

class FileManager;
class OriginalStore;
class PhoneDiscovery;
class SystemClipboard;

// The one application model the shell creates: it owns discovery and one object per feature, and
// carries out the commands that span features (selecting a phone, shutting down). The views
// reach each feature's state and commands through its property.
class BrowserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(PhoneSession* session READ session CONSTANT)
    Q_PROPERTY(MediaListing* media READ media CONSTANT)
    Q_PROPERTY(Originals* originals READ originals CONSTANT)
    Q_PROPERTY(SmsFeed* sms READ sms CONSTANT)
    Q_PROPERTY(ClipboardTransfer* clipboard READ clipboard CONSTANT)
    Q_PROPERTY(DragHints* drag READ drag CONSTANT)
    Q_PROPERTY(MediaSelection* selection READ selection CONSTANT)
    Q_PROPERTY(BatchDownload* batch READ batch CONSTANT)
    Q_PROPERTY(PhoneByAddress* byAddress READ byAddress CONSTANT)

public:
    // The application's model: Downloads/Orrila, Avahi discovery, the desktop's file manager,
    // clipboard, notifications and secret store.
    explicit BrowserModel(QObject* parent = nullptr);
    // Seams for tests and other platforms; a null argument takes the platform's default.
    explicit BrowserModel(std::unique_ptr<OriginalStore> originals,
                          std::unique_ptr<PhoneDiscovery> discovery = {},
                          std::unique_ptr<FileManager> fileManager = {},
                          std::unique_ptr<SystemClipboard> clipboard = {},
                          std::unique_ptr<DesktopNotifications> notifications = {},
                          std::unique_ptr<TokenVault> vault = {}, QObject* parent = nullptr);
    ~BrowserModel() override;

    [[nodiscard]] PhoneSession* session() const { return m_session.get(); }
    [[nodiscard]] MediaListing* media() const { return m_media.get(); }
    // For the views written in C++ (the thumbnail provider, the grid's rows, the drag image).
    [[nodiscard]] Thumbnails* thumbnails() const { return m_thumbnails.get(); }
    [[nodiscard]] Originals* originals() const { return m_originals.get(); }
    [[nodiscard]] SmsFeed* sms() const { return m_sms.get(); }
    [[nodiscard]] ClipboardTransfer* clipboard() const { return m_clipboard.get(); }
    [[nodiscard]] DragHints* drag() const { return m_drag.get(); }
    [[nodiscard]] MediaSelection* selection() const { return m_selection.get(); }
    [[nodiscard]] BatchDownload* batch() const { return m_batch.get(); }
    [[nodiscard]] PhoneByAddress* byAddress() const { return m_byAddress.get(); }

    // Resets everything that belonged to the previous phone and starts a new client, unpaired.
    Q_INVOKABLE void select(const Phone& phone);
    // Drops the selected phone's remembered identity and its kept token, and selects the phone
    // anew.
    Q_INVOKABLE void forgetSelectedPhone();
    void shutdown();

private:
    void phonesListed(const QList<Phone>& list);
    // Discovery's list with the rival identities of an id as one phone, the claim
    // IdentityClaims chooses.
    [[nodiscard]] QList<Phone> onePerId(const QList<Phone>& list) const;
    [[nodiscard]] IdentityClaims::Verdict verdictFor(const QString& id) const;
    // Tells the session how the selected phone's claim to its id stands now.
    void judgeSelected();
    void discoveryFailed(const QString& text);
    void discoveryResumed();
    void itemsListed();

    // Declared in the order of their dependencies: the features are destroyed before the session
    // whose client and generation they use.
    std::unique_ptr<PhoneSession> m_session;
    std::unique_ptr<MediaListing> m_media;
    std::unique_ptr<Originals> m_originals;
    std::unique_ptr<Thumbnails> m_thumbnails;
    std::unique_ptr<SmsFeed> m_sms;
    std::unique_ptr<ClipboardTransfer> m_clipboard;
    std::unique_ptr<DragHints> m_drag;
    std::unique_ptr<MediaSelection> m_selection;
    std::unique_ptr<BatchDownload> m_batch;
    std::unique_ptr<PhoneDiscovery> m_discovery;
    // Lists what it reaches through discovery, so it goes first.
    std::unique_ptr<PhoneByAddress> m_byAddress;
    // Every phone discovery listed last, rivals of one id included.
    QList<Phone> m_claims;
    // The text of the last discovery failure, until discovery runs again.
    QString m_discoveryFailure;
};
