/*
 * Installs a process-wide Qt message handler for the object's lifetime and stores each message in
 * a list guarded by a mutex. The static handler reaches the object through a file-level pointer.
 */
#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <algorithm>

namespace {
LogCapture* active = nullptr; // the handler Qt calls is a plain function
} // namespace

LogCapture::LogCapture() {
    Q_ASSERT(!active);
    // Set before the handler is installed, so the first message already finds its object; the
    // destructor undoes the two in the opposite order.
    active = this;
    QLoggingCategory::setFilterRules(QStringLiteral("orrila.*.debug=true"));
    m_previous = qInstallMessageHandler(&LogCapture::record);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
    active = nullptr;
}

QList<LogCapture::Line> LogCapture::lines() const {
    const QMutexLocker lock(&m_mutex);
    return m_lines;
}

bool LogCapture::has(const char* category, QtMsgType type, const QStringList& parts) const {
    // Searches a copy, so threads that log are not held up meanwhile.
    const QList<Line> all = lines();
    return std::any_of(all.cbegin(), all.cend(), [&](const Line& line) {
        return line.category == QLatin1String(category) && line.type == type &&
               std::all_of(parts.cbegin(), parts.cend(),
                           [&](const QString& part) { return line.text.contains(part); });
    });
}

void LogCapture::record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!active)
        return;
    const QMutexLocker lock(&active->m_mutex);
    active->m_lines.append({QString::fromLatin1(context.category), type, text});
}
