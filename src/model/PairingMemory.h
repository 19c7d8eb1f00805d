#pragma once

#include "platform/TokenVault.h"
#include "protocol/Phone.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

// The user's choice to stay paired with a phone on this computer ("Remember on this computer",
// QSettings "remember-pairing", off until chosen) and the tokens it keeps, in the desktop's
// secret store (TokenVault) under the phone's id and fingerprint. Offered only where that store
// answers. Turning the choice off drops every token kept.
class PairingMemory : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)

public:
    explicit PairingMemory(std::unique_ptr<TokenVault> vault, QObject* parent = nullptr);
    ~PairingMemory() override;

    [[nodiscard]] bool available() const { return m_vault->available(); }
    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The token kept for this identity of the phone (asked while the choice is on).
    [[nodiscard]] QCoro::Task<std::optional<QString>> tokenFor(const Phone& phone);
    // A pairing with the code succeeded: its token is kept while the choice is on; otherwise
    // what was kept for the phone goes.
    void paired(const Phone& phone, QString token);
    // The phone no longer takes a token, or the user forgets the phone: its tokens go.
    void forget(const QString& phoneId);

signals:
    void availableChanged();
    void enabledChanged();

private:
    std::unique_ptr<TokenVault> m_vault;
    bool m_enabled;
};
