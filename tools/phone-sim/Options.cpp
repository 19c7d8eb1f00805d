/*
 * Turns the command line into an Options value. A value that fails a check ends the process
 * through fail(), so parseOptions() has no error result for its caller to handle. It needs a
 * QCoreApplication to exist already, both for the arguments and for the program's folder, where
 * the search for the default media folder begins. The helpers check numbers, compile path patterns
 * and take apart the --status syntax.
 */
#include "Options.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>
#include <cstdlib>

namespace {

// Being noreturn lets callers carry on after a check without a return of their own. Exit status 2
// marks a usage error.
[[noreturn]] void fail(const QString& message) {
    std::fprintf(stderr, "orrila-phone-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// Returns the option's number or exits. An absent option yields its declared default, so an option
// read here needs one: without it the empty text would fail to parse. With the range 0 to 65535,
// "--port 70000" and "--port abc" both end with the same message.
qint64 number(const QCommandLineParser& parser, const QString& option, qint64 min, qint64 max) {
    bool ok = false;
    const qint64 value = parser.value(option).toLongLong(&ok);
    if (!ok || value < min || value > max)
        fail(QStringLiteral("--%1 needs a whole number from %2 to %3")
                 .arg(option)
                 .arg(min)
                 .arg(max));
    return value;
}

QString defaultMediaDir() {
    // Installed next to the build tree: build/tools/phone-sim/orrila-phone-sim ->
    // assets/sample-media.
    const QDir appDir(QCoreApplication::applicationDirPath());
    // Tried in this order relative to the program's folder, not the working directory; the first
    // that is a folder wins.
    for (const QString& candidate :
         {QStringLiteral("../../../assets/sample-media"),
          QStringLiteral("../../assets/sample-media"), QStringLiteral("../assets/sample-media"),
          QStringLiteral("assets/sample-media")}) {
        const QFileInfo info(appDir.filePath(candidate));
        if (info.isDir())
            return info.canonicalFilePath();
    }
    // Last resort, relative to the working directory. An empty result means nothing was found,
    // which parseOptions() reports.
    const QFileInfo here(QStringLiteral("assets/sample-media"));
    return here.isDir() ? here.canonicalFilePath() : QString();
}

// '*' matches any run of characters, so "/v1/media/*/thumbnail" covers every item.
QRegularExpression pathPattern(const QString& path) {
    return QRegularExpression(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(path).replace(QStringLiteral("\\*"), QStringLiteral(".*"))));
}

// Splits PATH=CODE[:errortext]: "/v1/sms=503:busy" gives the path "/v1/sms", status 503 and the
// text "busy".
ForcedStatus parseForced(const QString& text) {
    // The last '=' separates, so the path may contain one but the error text may not.
    const qsizetype eq = text.lastIndexOf(u'=');
    // Rejects both a missing '=' (-1) and an empty path (0).
    if (eq <= 0)
        fail(QStringLiteral("--status needs PATH=CODE[:errortext], got \"%1\"").arg(text));
    const QString path = text.left(eq);
    const QString rest = text.mid(eq + 1);
    // The first colon after the '=' ends the code, so the text may hold more of them: "500:a:b"
    // gives "a:b".
    const qsizetype colon = rest.indexOf(u':');
    bool ok = false;
    ForcedStatus forced;
    forced.status = rest.left(colon < 0 ? rest.size() : colon).toInt(&ok);
    if (!ok || forced.status < 100 || forced.status > 599)
        fail(QStringLiteral("--status needs a status from 100 to 599, got \"%1\"").arg(text));
    // The flag tells "503:", which asks for an empty error text, from "503", which asks for none.
    if (colon >= 0) {
        forced.hasErrorText = true;
        forced.errorText = rest.mid(colon + 1);
    }
    forced.pattern = pathPattern(path);
    return forced;
}

} // namespace

Options parseOptions() {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated Orrila phone: serves media, SMS and clipboard over HTTPS and "
                       "advertises _orrila._tcp through Avahi."));
    parser.addHelpOption();
    // An entry with a third string takes a value and a fourth is its default; entries with two are
    // plain switches. The names must match the strings read further down, since a mismatch only
    // shows as a warning at run time.
    parser.addOptions({
        {QStringLiteral("media"), QStringLiteral("Folder of photos and videos to serve."),
         QStringLiteral("dir")},
        {QStringLiteral("port"), QStringLiteral("TCP port (0: any free port)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("listen"), QStringLiteral("Address to listen on (default: all)."),
         QStringLiteral("addr")},
        {QStringLiteral("state"),
         QStringLiteral("Folder that keeps the key, certificate and phone id between runs."),
         QStringLiteral("dir")},
        {QStringLiteral("name"), QStringLiteral("Phone name."), QStringLiteral("text")},
        {QStringLiteral("model"), QStringLiteral("Phone model."), QStringLiteral("text")},
        {QStringLiteral("id"), QStringLiteral("Phone id (default: kept in --state, else random)."),
         QStringLiteral("text")},
        {QStringLiteral("code"), QStringLiteral("Six-digit pairing code (default: random)."),
         QStringLiteral("nnnnnn")},
        {QStringLiteral("sms"), QStringLiteral("JSON list of {sender, body, date[, id]} to serve."),
         QStringLiteral("file")},
        {QStringLiteral("clipboard"), QStringLiteral("Text the phone holds at start."),
         QStringLiteral("text")},
        {QStringLiteral("no-advertise"), QStringLiteral("Do not publish through Avahi.")},
        {QStringLiteral("print-json"),
         QStringLiteral("Print one JSON line on stdout when ready; human lines go to stderr.")},
        {QStringLiteral("stats"),
         QStringLiteral("Print connection statistics (JSON) per closed connection and on "
                        "SIGUSR1.")},
        {QStringLiteral("mode"), QStringLiteral("Serving mode: fast or light."),
         QStringLiteral("mode"), QStringLiteral("fast")},
        {QStringLiteral("delay-ms"), QStringLiteral("Wait this long before every reply."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("status"),
         QStringLiteral("Force a status for a path (\"*\" is a wildcard), with an {\"error\": "
                        "text} body when text is given, else a plain-text body. Repeatable."),
         QStringLiteral("path=code[:text]")},
        {QStringLiteral("garbage"),
         QStringLiteral("Answer a path (\"*\" is a wildcard) with 200 and a body that is "
                        "neither JSON nor an image. Repeatable."),
         QStringLiteral("path")},
        {QStringLiteral("truncate-originals"),
         QStringLiteral("Serve originals N bytes short, with a matching Content-Length."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("cut-originals"),
         QStringLiteral("Announce the full Content-Length but close N bytes before the end."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("oversize-originals"),
         QStringLiteral("Serve originals with N extra bytes, with a matching Content-Length."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("advertise-fingerprint"),
         QStringLiteral("Advertise this fingerprint instead of the certificate's."),
         QStringLiteral("hex")},
        {QStringLiteral("omit-txt"),
         QStringLiteral("Leave this TXT key (id, fingerprint, name, model) out. Repeatable."),
         QStringLiteral("key")},
        {QStringLiteral("page-size"), QStringLiteral("Media items per page."), QStringLiteral("n"),
         QStringLiteral("60")},
        {QStringLiteral("sms-page-size"), QStringLiteral("Messages per SMS page."),
         QStringLiteral("n"), QStringLiteral("50")},
        {QStringLiteral("thumb-size"), QStringLiteral("Longest thumbnail side in pixels."),
         QStringLiteral("n"), QStringLiteral("256")},
        {QStringLiteral("warm-thumbnails"),
         QStringLiteral("Make every thumbnail before reporting ready, so timings measure the "
                        "transfer alone.")},
    });
    // Handles --help, unknown options and missing values by itself and exits, so those cases do
    // not reach fail().
    parser.process(*QCoreApplication::instance());
    // The program takes options only; this catches a value left without its option, or a name
    // typed without the dashes.
    if (!parser.positionalArguments().isEmpty())
        fail(
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));

    Options o;
    // The default is searched for only when --media is absent. An explicitly empty --media is
    // rejected below instead.
    o.mediaDir = parser.isSet(QStringLiteral("media")) ? parser.value(QStringLiteral("media"))
                                                       : defaultMediaDir();
    // Also reached when defaultMediaDir() found nothing; the message then shows an empty name.
    if (o.mediaDir.isEmpty() || !QFileInfo(o.mediaDir).isDir())
        fail(QStringLiteral("media folder \"%1\" not found (use --media DIR)").arg(o.mediaDir));
    // Makes the path absolute and resolves links, so it no longer depends on the working
    // directory.
    o.mediaDir = QFileInfo(o.mediaDir).canonicalFilePath();
    // The range check comes before the cast, which would otherwise wrap: 65536 would become 0.
    o.port = quint16(number(parser, QStringLiteral("port"), 0, 65535));
    o.listenAddress = parser.value(QStringLiteral("listen"));
    // Empty when not given, which loadIdentity() takes as a request for a fresh identity that is
    // not kept.
    o.stateDir = parser.value(QStringLiteral("state"));
    // Assigned only when given, so the member otherwise keeps the value it was constructed with.
    // The same goes for model and id.
    if (parser.isSet(QStringLiteral("name")))
        o.name = parser.value(QStringLiteral("name"));
    if (parser.isSet(QStringLiteral("model")))
        o.model = parser.value(QStringLiteral("model"));
    if (parser.isSet(QStringLiteral("id")))
        o.id = parser.value(QStringLiteral("id"));
    o.code = parser.value(QStringLiteral("code"));
    // bounded(1000000) yields 0 to 999999, and the padding keeps leading zeros: 42 becomes
    // "000042".
    if (o.code.isEmpty())
        o.code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                          QLatin1Char('0'));
    o.smsFile = parser.value(QStringLiteral("sms"));
    // Kept apart from the text, because an empty clipboard given on purpose is not the same as
    // none.
    o.hasClipboard = parser.isSet(QStringLiteral("clipboard"));
    o.clipboard = parser.value(QStringLiteral("clipboard"));
    o.advertise = !parser.isSet(QStringLiteral("no-advertise"));
    o.printJson = parser.isSet(QStringLiteral("print-json"));
    o.stats = parser.isSet(QStringLiteral("stats"));
    o.mode = parser.value(QStringLiteral("mode"));
    if (o.mode != QLatin1String("fast") && o.mode != QLatin1String("light"))
        fail(QStringLiteral("--mode is fast or light"));
    // The upper limit is one hour, well within an int.
    o.delayMs = int(number(parser, QStringLiteral("delay-ms"), 0, 3600000));
    // values() returns each use of a repeated option in command-line order, and the list keeps
    // that order.
    for (const QString& s : parser.values(QStringLiteral("status")))
        o.forced.append(parseForced(s));
    for (const QString& s : parser.values(QStringLiteral("garbage")))
        o.garbage.append(pathPattern(s));
    // The three size changes accept up to 1 TiB (2^40 bytes); 0, the default, leaves originals as
    // they are.
    o.truncateOriginals = number(parser, QStringLiteral("truncate-originals"), 0, 1LL << 40);
    o.cutOriginals = number(parser, QStringLiteral("cut-originals"), 0, 1LL << 40);
    o.oversizeOriginals = number(parser, QStringLiteral("oversize-originals"), 0, 1LL << 40);
    // Each comparison counts as 0 or 1, so the sum is the number of changes asked for: 10, 0 and 5
    // give 2 and are refused. An explicit 0 does not count as a choice.
    if ((o.truncateOriginals > 0) + (o.cutOriginals > 0) + (o.oversizeOriginals > 0) > 1)
        fail(QStringLiteral("choose one of --truncate-originals, --cut-originals and "
                            "--oversize-originals"));
    o.advertiseFingerprint = parser.value(QStringLiteral("advertise-fingerprint"));
    o.omitTxt = parser.values(QStringLiteral("omit-txt"));
    // The lower limit of 1 rules out empty and negative pages, here and for SMS.
    o.pageSize = int(number(parser, QStringLiteral("page-size"), 1, 100000));
    o.smsPageSize = int(number(parser, QStringLiteral("sms-page-size"), 1, 100000));
    o.thumbSize = int(number(parser, QStringLiteral("thumb-size"), 8, 4096));
    o.warmThumbnails = parser.isSet(QStringLiteral("warm-thumbnails"));
    return o;
}
