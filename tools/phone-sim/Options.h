#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>

// A forced reply for every request whose path matches `pattern`.
struct ForcedStatus {
    QRegularExpression pattern;
    int status = 500;
    QString errorText; // empty: the body is not JSON
    bool hasErrorText = false;
};

struct Options {
    QString mediaDir;
    quint16 port = 0;
    QString listenAddress;
    QString stateDir;
    QString name = QStringLiteral("Sim Phone");
    QString model = QStringLiteral("Orrila Sim 1");
    QString id;
    QString code;
    QString smsFile;
    QString clipboard;
    bool hasClipboard = false;
    bool advertise = true;
    bool printJson = false;
    bool stats = false;
    QString mode = QStringLiteral("fast");
    int delayMs = 0;
    QList<ForcedStatus> forced;
    qint64 truncateOriginals = 0;
    qint64 cutOriginals = 0;
    qint64 oversizeOriginals = 0;
    QString advertiseFingerprint;
    int pageSize = 60;
    int smsPageSize = 50;
    int thumbSize = 256;
    bool warmThumbnails = false;
};

// Parses the command line of the running application; exits with a message on bad input.
Options parseOptions();
