#pragma once

#include "Console.h"
#include "HttpConnection.h"
#include "Identity.h"
#include "MediaLibrary.h"
#include "Options.h"
#include "SmsBox.h"
#include "Thumbnailer.h"

#include <QObject>
#include <QSet>
#include <QSslServer>

#include <functional>

// The phone's HTTPS side: pairing, media, SMS and clipboard, plus the misbehaviour the options
// ask for.
class PhoneServer : public QObject {
    Q_OBJECT
public:
    PhoneServer(const Options& options, const Identity& identity, SmsBox sms,
                const Console& console, QObject* parent = nullptr);

    [[nodiscard]] bool listen(QString& error);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    [[nodiscard]] qsizetype mediaCount() const { return m_library.count(); }

    void printStats() const;
    // Fills the thumbnail cache with every item, then calls `done`.
    void warmThumbnails(std::function<void()> done);
    // Every token issued so far stops working: the client sees 401 as with an expired pairing.
    void revokeTokens();

private:
    void accept();
    void handle(HttpConnection* connection, const HttpRequest& request);
    void dispatch(HttpConnection* connection, const HttpRequest& request);
    void pair(HttpConnection* connection, const HttpRequest& request);
    void mediaPage(HttpConnection* connection, const HttpRequest& request);
    void thumbnail(HttpConnection* connection, qint64 id);
    void original(HttpConnection* connection, qint64 id);
    void smsPage(HttpConnection* connection, const HttpRequest& request);
    void clipboard(HttpConnection* connection, const HttpRequest& request);
    [[nodiscard]] bool authorised(const HttpRequest& request) const;

    const Options& m_options;
    const Identity& m_identity;
    const Console& m_console;
    QSslServer m_server;
    MediaLibrary m_library;
    SmsBox m_sms;
    Thumbnailer m_thumbnailer;
    QSet<QByteArray> m_tokens;
    QString m_clipboard;
    bool m_hasClipboard = false;

    int m_open = 0;
    int m_peakOpen = 0;
    qint64 m_connections = 0;
    qint64 m_requests = 0;
    int m_active = 0;
    int m_peakActive = 0;
};
