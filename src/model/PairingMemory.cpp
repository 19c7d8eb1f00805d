/*
 * Keeps the choice to remember pairings in QSettings and passes tokens to and from the vault it
 * owns, storing a new one only while the choice is on.
 */
#include "model/PairingMemory.h"

#include <QSettings>

namespace {
const QString choiceKey = QStringLiteral("remember-pairing");
} // namespace

PairingMemory::PairingMemory(std::unique_ptr<TokenVault> vault, QObject* parent)
    : QObject(parent), m_vault(std::move(vault)),
      m_enabled(QSettings().value(choiceKey, false).toBool()) {
    connect(m_vault.get(), &TokenVault::availableChanged, this, &PairingMemory::availableChanged);
}

PairingMemory::~PairingMemory() = default;

void PairingMemory::setEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    QSettings settings;
    settings.setValue(choiceKey, enabled);
    settings.sync();
    // The choice is synced before the tokens go, and enabledChanged is emitted after both.
    if (!enabled)
        m_vault->removeAll();
    emit enabledChanged();
}

QCoro::Task<std::optional<QString>> PairingMemory::tokenFor(const Phone& phone) {
    return m_vault->lookup(TokenVault::Key{phone.id, phone.fingerprint});
}

void PairingMemory::paired(const Phone& phone, QString token) {
    // An empty token is not stored: even with the choice on, it removes what was kept, by the
    // phone's id alone.
    if (m_enabled && !token.isEmpty())
        m_vault->store({phone.id, phone.fingerprint}, std::move(token));
    else
        m_vault->remove(phone.id);
}

void PairingMemory::forget(const QString& phoneId) {
    m_vault->remove(phoneId);
}
