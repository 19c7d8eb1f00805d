#pragma once

#include <QMetaType>
#include <QString>
#include <optional>

// One phone found on the network. Built only by discovery.
struct Phone {
    QString id;
    QString name;
    QString host;
    qint64 port = 0;
    QString fingerprint;
    std::optional<QString> model;

    // The model when it says something the name does not (case-insensitively).
    [[nodiscard]] std::optional<QString> modelLabel() const;
    [[nodiscard]] QString displayName() const;

    friend bool operator==(const Phone& a, const Phone& b);
};

Q_DECLARE_METATYPE(Phone)
