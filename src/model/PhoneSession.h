#pragma once

#include "model/ChangeNotifier.h"
#include "model/IdentityClaims.h"
#include "model/PairingMemory.h"
#include "model/TaskHandle.h"
#include "model/TaskScope.h"
#include "protocol/Media.h"
#include "protocol/Phone.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <exception>
#include <memory>
#include <optional>

class PhoneClient;

// The selected phone and the connection to it: the phones discovery lists, the selection and its
// client, pairing (with the memory of each phone's identity), the status line that `report`
// writes, and the one exchange of pages that may run at a time (`busy`). Every other feature
// reaches the phone through this object's client and reports its errors through `report`.
class PhoneSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList phones READ phoneValues NOTIFY phonesChanged)
    Q_PROPERTY(QVariant selected READ selectedValue NOTIFY selectedChanged)
    Q_PROPERTY(bool paired READ paired NOTIFY pairedChanged)
    // A pairing or a page load of the current selection is running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // "", "fast" or "light".
    Q_PROPERTY(QString mode READ modeText NOTIFY modeChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    // The technical text behind the message (libcurl's, the system's), for a bug report; empty
    // when the message says all there is.
    Q_PROPERTY(QString messageDetails READ messageDetails NOTIFY messageChanged)
    // The message while it says why the last pairing did not go through (a wrong code, a refused
    // identity, the phone not answering): the pairing view says it beside the code field. Empty
    // otherwise, and once the user edits the code.
    Q_PROPERTY(QString pairingError READ pairingError NOTIFY messageChanged)
    // The selected phone advertises another identity than the one remembered for it, and the
    // user has not trusted it: no pairing starts.
    Q_PROPERTY(bool identityRefused READ identityRefused NOTIFY identityRefusedChanged)
    // Discovery lists the selected phone now; false while it is gone (the selection stays).
    Q_PROPERTY(bool reachable READ reachable NOTIFY reachableChanged)
    // While a pairing is refused because the selected phone advertises another identity than the
    // one remembered for it: the remembered fingerprint. Empty otherwise.
    Q_PROPERTY(QString rememberedIdentity READ rememberedIdentity NOTIFY rememberedIdentityChanged)
    // While another identity claims the selected phone's id, or did: what the pairing view says
    // about it. Empty otherwise.
    Q_PROPERTY(QString claimWarning READ claimWarning NOTIFY claimWarningChanged)
    // The grid's tile edge in points, which thumbnails are decoded for
    // (PhoneClient::setTilePoints).
    Q_PROPERTY(qreal tilePoints READ tilePoints WRITE setTilePoints NOTIFY tilePointsChanged)
    // The choice to stay paired on this computer, and whether it is offered.
    Q_PROPERTY(PairingMemory* memory READ memory CONSTANT)

public:
    // `vault` keeps the tokens of remembered pairings; null takes the platform's
    // (makeTokenVault).
    explicit PhoneSession(std::unique_ptr<TokenVault> vault = {}, QObject* parent = nullptr);
    ~PhoneSession() override;

    [[nodiscard]] const QList<Phone>& phones() const { return m_phones; }
    [[nodiscard]] const std::optional<Phone>& selected() const { return m_selected; }
    [[nodiscard]] bool paired() const { return m_paired; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] std::optional<ServingMode> mode() const { return m_mode; }
    [[nodiscard]] QString message() const { return m_message; }
    [[nodiscard]] QString messageDetails() const { return m_messageDetails; }
    [[nodiscard]] QString pairingError() const {
        return m_messageFromPairing ? m_message : QString();
    }
    [[nodiscard]] bool identityRefused() const { return m_identityRefused; }
    // The list holds the selected phone as selected: same id, port and identity.
    [[nodiscard]] bool reachable() const;
    [[nodiscard]] QString rememberedIdentity() const { return m_rememberedIdentity; }
    [[nodiscard]] QString claimWarning() const { return m_claimWarning; }
    [[nodiscard]] IdentityClaims::Standing standing() const { return m_standing; }
    // How the selected phone's claim to its id stands (IdentityClaims); a standing that refuses
    // keeps every pairing from starting.
    void setStanding(IdentityClaims::Standing standing, const QString& known);
    [[nodiscard]] QVariantList phoneValues() const;
    [[nodiscard]] QVariant selectedValue() const;
    [[nodiscard]] QString modeText() const;
    [[nodiscard]] qreal tilePoints() const { return m_tilePoints; }
    void setTilePoints(qreal points);
    [[nodiscard]] PairingMemory* memory() const { return m_memory.get(); }

    // The selected phone is listed at another of its addresses: it is reached there from now on.
    void followAddress(const QString& address);
    // The client of the selected phone; null before the first selection.
    [[nodiscard]] PhoneClient* client() const { return m_client; }
    // "<phone id>:<fingerprint>" of the selected phone, under which its originals are indexed.
    [[nodiscard]] QString phoneIdentity() const;
    // Identifies the current selection; tasks of an earlier one leave all state alone.
    [[nodiscard]] const QUuid& generation() const { return m_selection; }

    Q_INVOKABLE void pair(const QString& code);
    // The user edits the code: the error of the last pairing is no longer said.
    Q_INVOKABLE void clearPairingError();
    // A selected phone whose identity changed since it was paired is refused as soon as it is
    // selected, before any code is typed; true when it is.
    bool refuseChangedIdentity();
    // The user compared `fingerprint` with the identity the phone shows and trusts it: while the
    // refusal is shown and the selected phone still advertises exactly that, pairings of this
    // selection proceed, and the first that succeeds remembers it in place of the old one.
    Q_INVOKABLE void trustNewIdentity(const QString& fingerprint);
    // After a selection: with a token remembered for the selected phone's identity, pairs with
    // it and lists the first page, without a code. A token the phone refuses is forgotten, and
    // the code is asked for.
    void resumePairing();

    // Shows an error of any feature on the status line; a refused token also unpairs. A
    // cancellation shows nothing.
    void report(const std::exception_ptr& error);
    void setMessage(QString text);
    void setPhones(const QList<Phone>& phones);

    // The exchange of pages (pairing, refresh, page load): at most one runs.
    [[nodiscard]] TaskScope startExchange();
    // A page of the exchange arrived: its serving mode is shown and the exchange is over.
    void exchangeServed(std::optional<ServingMode> mode, const TaskScope& scope);
    // The exchange failed: only one of the current selection reports and lets go of `busy`.
    void exchangeFailed(const std::exception_ptr& error, const TaskScope& scope);

    // A new selection in two steps, which the model runs in this order. beginSelection: a new
    // generation, the exchange cancelled, then selectionEnding (features cancel their tasks).
    // useClientFor: the new client, unpaired and idle, then selectionStarted (features clear).
    void beginSelection();
    // The model goes away: tasks of the current selection lose it and leave all state alone, and
    // the exchange ends now. Its task may be a feature's (a page load), so it must end while that
    // feature is still there to hear the cancellation, before any feature goes.
    void endSelection();
    void cancelExchange();
    void useClientFor(const Phone& phone);

signals:
    void phonesChanged();
    void selectedChanged();
    void pairedChanged();
    void busyChanged();
    void modeChanged();
    void messageChanged();
    void rememberedIdentityChanged();
    void claimWarningChanged();
    void identityRefusedChanged();
    void reachableChanged();
    void tilePointsChanged();
    // The selection is ending: each feature cancels its tasks and transfers, which find a new
    // selection and leave everything alone.
    void selectionEnding();
    // A new selection's client is in place: each feature clears what it showed of the last one.
    void selectionStarted();
    // The phone accepted the code and listed its first page.
    void firstPageListed(const MediaPage& page);
    // The phone no longer accepts the token; `paired` is already false.
    void tokenRefused();

private:
    // With a code, pairs with it; without, with the token kept for the phone, if there is one.
    // Either way the first page is listed then.
    QCoro::Task<void> runPairing(std::optional<QString> code, TaskScope scope, PhoneClient* client);

    void setPaired(bool paired) {
        updateProperty(*this, m_paired, paired, &PhoneSession::pairedChanged);
    }
    void setBusy(bool busy) { updateProperty(*this, m_busy, busy, &PhoneSession::busyChanged); }
    void setMode(std::optional<ServingMode> mode) {
        updateProperty(*this, m_mode, mode, &PhoneSession::modeChanged);
    }
    // The message with its details; `fromPairing` when it says why a pairing did not go through.
    void show(QString text, QString details, bool fromPairing);
    void report(const std::exception_ptr& error, bool fromPairing);
    void failed(const std::exception_ptr& error, const TaskScope& scope, bool fromPairing);
    void setIdentityRefused(bool refused) {
        updateProperty(*this, m_identityRefused, refused, &PhoneSession::identityRefusedChanged);
    }
    void setRememberedIdentity(QString fingerprint) {
        updateProperty(*this, m_rememberedIdentity, std::move(fingerprint),
                       &PhoneSession::rememberedIdentityChanged);
    }

    QList<Phone> m_phones;
    std::optional<Phone> m_selected;
    bool m_paired = false;
    bool m_busy = false;
    std::optional<ServingMode> m_mode;
    QString m_message;
    QString m_messageDetails;
    bool m_messageFromPairing = false;
    bool m_identityRefused = false;
    QString m_rememberedIdentity;
    IdentityClaims::Standing m_standing = IdentityClaims::Standing::clear;
    QString m_claimWarning;
    qreal m_tilePoints = 180; // PhoneClient::tilePoints
    // The new identity the user trusted for the current selection; a new selection forgets it.
    QString m_trustedFingerprint;
    // Replaced on every selection; the old one is closed and deleted later, never while one of
    // its requests is still being awaited.
    PhoneClient* m_client = nullptr;
    // The exchange's handle; the task itself may be a feature's (MediaListing's page load).
    std::optional<TaskHandle> m_exchange;
    QUuid m_selection = QUuid::createUuid();
    // Last: a vault that goes ends its waits, and tasks that resume then find the generation.
    std::unique_ptr<PairingMemory> m_memory;
};
