#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// The options QGuiApplication takes for itself; accepted here so that they reach it.
QList<QCommandLineOption> qtGuiOptions() {
    QList<QCommandLineOption> options;
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display",
                             "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon",
                             "icon", "qmljsdebugger", "session", "name"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    for (const char* name : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        options.append(option);
    }
    return options;
}

} // namespace

std::optional<int> answerCommandLine(int argc, char* argv[]) {
    // No application object here: destroying one takes Qt's accessibility interface factories
    // with it (Qt Quick installs its own once, when it loads), so a window made by the next
    // application would stay empty for screen readers. A core application is made only on the
    // way out, where --help needs it to name the program.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Photos, SMS codes and clipboard text from an Android phone on the same "
                       "Wi-Fi.\nThe phone is found on the local network (mDNS) and paired with the "
                       "six-digit code it shows."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOptions(qtGuiOptions());
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "orrila: %s\nTry 'orrila --help'.\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        // A core application only: it needs no display, so --help works on a bare console.
        const QCoreApplication core(argc, argv);
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("orrila %s\n", ORRILA_VERSION);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "orrila: unexpected argument '%s'\nTry 'orrila --help'.\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    return std::nullopt;
}
