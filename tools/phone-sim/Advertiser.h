#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>

// Publishes "_orrila._tcp" through the Avahi daemon by running avahi-publish as a child for as
// long as this object lives.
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
    QProcess m_process;
    QByteArray m_output;
};
