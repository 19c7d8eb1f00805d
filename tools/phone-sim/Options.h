#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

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
    std::optional<QString> id; // may be empty on purpose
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
    QList<QRegularExpression>
        garbage; // paths answered 200 with a body that is neither JSON nor image
    qint64 truncateOriginals = 0;
    qint64 cutOriginals = 0;
    qint64 oversizeOriginals = 0;
    QString advertiseFingerprint;
    QStringList omitTxt; // TXT keys left out of the advertisement
    int pageSize = 60;
    int smsPageSize = 50;
    int thumbSize = 256;
    bool warmThumbnails = false;
};

// Parses the command line of the running application; exits with a message on bad input.
Options parseOptions();
