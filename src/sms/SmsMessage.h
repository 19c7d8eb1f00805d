#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

// One received SMS.
struct SmsMessage {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString sender MEMBER sender)
    Q_PROPERTY(QString body MEMBER body)
    Q_PROPERTY(qint64 date MEMBER date)
    Q_PROPERTY(QStringList codes READ codes)
    Q_PROPERTY(QDateTime received READ received)

public:
    SmsMessage() = default;
    // A message as received; its codes are found here, whoever makes it.
    SmsMessage(qint64 id, QString sender, QString body, qint64 date);

    qint64 id = 0;
    QString sender;
    QString body;
    qint64 date = 0; // milliseconds since 1970-01-01 00:00 UTC

    // Possible one-time codes in the body as found when the message was made (or by findCodes()
    // since); views read them often.
    [[nodiscard]] const QStringList& codes() const { return m_codes; }
    // Looks for codes in the body again, after it was changed.
    void findCodes();
    [[nodiscard]] QDateTime received() const;

    friend bool operator==(const SmsMessage& a, const SmsMessage& b);

private:
    QStringList m_codes;
};

struct SmsPage {
    QList<SmsMessage> items;
    bool more = false;
};

Q_DECLARE_METATYPE(SmsMessage)
