#pragma once

#include <QProcess>
#include <QString>

// An Xvfb of a test's own: it picks a free display itself (-displayfd) and listens on no TCP port.
// Stopped when this object goes, or earlier by stop().
class PrivateXServer {
public:
    explicit PrivateXServer(const QString& screen = QStringLiteral("64x64x24"));
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    [[nodiscard]] static bool installed();
    // The display number without the colon; empty when the server did not start.
    [[nodiscard]] QString display() const { return m_display; }
    // This process's environment for a Qt program shown on this server.
    [[nodiscard]] QProcessEnvironment clientEnvironment() const;
    // This test program again, shown on this server, with `flag` set in its environment (so it
    // knows it is the child) and `filter` for its tests. Waits for its end (5 minutes at most).
    struct Run {
        bool finished = false;
        QProcess::ExitStatus status = QProcess::CrashExit;
        int exitCode = -1;
        QString output;
    };
    [[nodiscard]] Run runThisProgram(const char* flag, const QString& filter) const;
    // What the server said on its way out, for a failure's message.
    [[nodiscard]] QString errors();
    void stop();

private:
    QProcess m_server;
    QString m_display;
};
