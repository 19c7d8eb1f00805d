#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// Publishes "_orrila._tcp" through the Avahi daemon by running avahi-publish as a child for as
// long as this object lives. On a name collision it retries as "<name> (2)", "(3)", ... as phones
// do; the phone's own name travels in the TXT record anyway.
class Advertiser : public QObject {
    Q_OBJECT
public:
    explicit Advertiser(QObject* parent = nullptr);
    ~Advertiser() override;

    void start(const QString& instanceName, quint16 port, const QStringList& txt);
    void stop();

signals:
    void established(const QString& name);
    void failed(const QString& message);

private:
    void launch();

    QString m_name;
    quint16 m_port = 0;
    QStringList m_txt;
    int m_attempt = 1;
    bool m_retry = false;
    bool m_stopping = false;
    QProcess m_process;
    QByteArray m_output;
};
