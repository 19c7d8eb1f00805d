#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

// The desktop's store of secrets, for the bearer token of a phone the user chose to stay paired
// with (the login keyring through the Secret Service on Linux). Each token is kept under the
// phone's id and certificate fingerprint, never in a file of the program's own. Operations run
// one at a time in the order asked, each after the store has answered whether it is there; where
// there is none, a lookup finds nothing and the rest does nothing. A vault destroyed while
// operations wait ends them with nothing found and nothing done. No token is ever logged.
class TokenVault : public QObject {
    Q_OBJECT

public:
    struct Key {
        QString phoneId;
        QString fingerprint;
    };

    using QObject::QObject;

    // Whether the store answered; false until it does, and for good where there is none.
    [[nodiscard]] virtual bool available() const = 0;
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> lookup(Key key) = 0;
    // Keeps `token` for the key and drops whatever was kept for other identities of the id.
    virtual QCoro::Task<bool> store(Key key, QString token) = 0;
    // Drops what is kept for every identity of the id.
    virtual QCoro::Task<bool> remove(QString phoneId) = 0;
    // Drops every token of this program.
    virtual QCoro::Task<bool> removeAll() = 0;

signals:
    void availableChanged();
};
