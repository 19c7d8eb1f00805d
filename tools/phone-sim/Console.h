#pragma once

#include <QJsonObject>
#include <QString>

// Where the simulator talks: human lines go to stdout, or to stderr when stdout carries JSON
// lines for a script to read.
class Console {
public:
    explicit Console(bool jsonOnStdout) : m_json(jsonOnStdout) {}

    void say(const QString& line) const;
    void warn(const QString& line) const;
    // Printed on stdout only in JSON mode.
    void json(const QJsonObject& object) const;
    // Always printed on stdout as one JSON line.
    void jsonAlways(const QJsonObject& object) const;

private:
    bool m_json;
};
