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
    qint64 id = 0;
    QString sender;
    QString body;
    qint64 date = 0; // milliseconds since 1970-01-01 00:00 UTC

    // Possible one-time codes in the body as findCodes() last found them; views read them often.
    [[nodiscard]] const QStringList& codes() const { return m_codes; }
    // Looks for codes in the body once, when the message is made.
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
