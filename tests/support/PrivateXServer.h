#pragma once

#include <QProcess>
#include <QString>
#include <optional>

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
    // What the server said on its way out, for a failure's message.
    [[nodiscard]] QString errors();
    void stop();

private:
    QProcess m_server;
    QString m_display;
};

// From ctest (offscreen): this program's X half, the tests `gtestFilter` picks, run in a child on
// a server of its own with `childFlag` set. Skips where this is the X half already or there is no
// Xvfb. What the child printed, once it ended by itself with exit code 0; otherwise nothing, with
// the failure or the skip recorded.
[[nodiscard]] std::optional<QString> runXHalf(const QString& screen, const char* childFlag,
                                              const QString& gtestFilter);
