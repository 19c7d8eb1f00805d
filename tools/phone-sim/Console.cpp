/*
 * Writes lines to stdout or stderr and flushes after each one, because stdio holds back output to
 * a pipe and a script reading it would otherwise see the lines late.
 */
#include "Console.h"

#include <QJsonDocument>

#include <cstdio>

void Console::say(const QString& line) const {
    std::FILE* out = m_json ? stderr : stdout;
    std::fprintf(out, "%s\n", line.toLocal8Bit().constData());
    std::fflush(out);
}

void Console::warn(const QString& line) const {
    std::fprintf(stderr, "orrila-phone-sim: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

void Console::json(const QJsonObject& object) const {
    if (m_json)
        jsonAlways(object);
}

void Console::jsonAlways(const QJsonObject& object) const {
    std::fprintf(stdout, "%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);
}
