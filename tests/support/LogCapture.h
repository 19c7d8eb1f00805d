#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records what the program logs while it lives, with every orrila.* category switched on down to
// debug. One at a time: Qt has one message handler per process.
class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString text;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] QList<Line> lines() const;
    // Whether one line of this category and type contains every one of `parts`.
    [[nodiscard]] bool has(const char* category, QtMsgType type, const QStringList& parts) const;

private:
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text);

    mutable QMutex m_mutex; // worker threads log too
    QList<Line> m_lines;
    QtMessageHandler m_previous = nullptr;
};
