#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

// One phone found on the network. Built only by discovery.
struct Phone {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString host MEMBER host)
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(qint64 port MEMBER port)
    Q_PROPERTY(QString fingerprint MEMBER fingerprint)
    Q_PROPERTY(QString displayName READ displayName)
    Q_PROPERTY(QString modelLabelText READ modelLabelText)

public:
    QString id;
    QString name;
    QString host;
    qint64 port = 0;
    QString fingerprint;
    std::optional<QString> model;
    // The address the phone was found at, an IP literal (IPv6 link-local with its scope id), which
    // connections use and the pairing remembers; empty where the platform gave none, and then the
    // system's resolver is asked for `host`. Another address of the same phone is the same phone:
    // equality leaves it out.
    QString address{};

    // What discovery can tell of the phone's hold on its id; not part of the advertisement, so
    // equality leaves it out.
    enum class Claim {
        // No other identity claims this id.
        alone,
        // Another identity claims this id now, or did while this service was live.
        contested,
        // Services were turned away (a flood), so another claim may go unseen.
        unchecked,
    };
    Q_ENUM(Claim)
    Claim claim = Claim::alone;

    // The model when it says something the name does not (case-insensitively).
    [[nodiscard]] std::optional<QString> modelLabel() const;
    [[nodiscard]] QString displayName() const;
    // Where connections go: the address, else the host name.
    [[nodiscard]] QString reachedAt() const { return address.isEmpty() ? host : address; }
    // The model label for views: empty when absent.
    [[nodiscard]] QString modelLabelText() const { return modelLabel().value_or(QString()); }

    friend bool operator==(const Phone& a, const Phone& b);
};

// Of two addresses of one phone (IP literals; empty for none), the one to connect to, the same
// whichever comes first: IPv4, then IPv6, each before its link-local kind (an IPv6 link-local
// address names a host only with its interface), any before none.
[[nodiscard]] const QString& preferredAddress(const QString& a, const QString& b);

Q_DECLARE_METATYPE(Phone)
