// A simulated Orrila phone: the fixture for end-to-end tests, benchmarks and ./run on machines
// without a phone. It links nothing of the program, so a bug shared by both sides cannot hide.

#include "Advertiser.h"
#include "Console.h"
#include "Identity.h"
#include "Options.h"
#include "PhoneServer.h"
#include "SignalWatcher.h"
#include "SmsBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonObject>

#include <csignal>
#include <malloc.h>

// Failures before the server listens are reported and end the program with status 1; after that
// the status comes from the event loop. The objects below are locals that the signal handlers
// capture by reference, which holds because the loop runs inside this function.
int main(int argc, char** argv) {
    // Writing to a client that went away must not kill the phone.
    std::signal(SIGPIPE, SIG_IGN);
    // Streaming allocates and frees buffers of hundreds of KiB per chunk inside the TLS layer;
    // keeping them on the heap instead of fresh mappings spares a page fault per 4 KiB.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Keeps up to 128 MiB of free memory at the top of the heap; trimming it sooner would hand
    // pages back to the kernel only to fault them in again for the next chunk.
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orrila-phone-sim"));
    const Options options = parseOptions();
    const Console console(options.printJson);

    Identity identity;
    QString error;
    if (!loadIdentity(options.stateDir, options.id, identity, error)) {
        console.warn(error);
        return 1;
    }
    SmsBox sms;
    // Only an empty option selects the generated inbox. A file that was named but cannot be read
    // stops the start instead of falling back to it.
    if (options.smsFile.isEmpty())
        sms = SmsBox::generated(QDateTime::currentMSecsSinceEpoch());
    else if (!SmsBox::fromFile(options.smsFile, sms, error)) {
        console.warn(error);
        return 1;
    }

    SignalWatcher signalWatcher;
    PhoneServer server(options, identity, std::move(sms), console);
    // Has to succeed before advertising and the ready report, since both pass on the server's
    // port.
    if (!server.listen(error)) {
        console.warn(error);
        return 1;
    }
    QObject::connect(&signalWatcher, &SignalWatcher::stopRequested, &app, &QCoreApplication::quit);
    QObject::connect(&signalWatcher, &SignalWatcher::statsRequested, &server,
                     &PhoneServer::printStats);
    QObject::connect(&signalWatcher, &SignalWatcher::revokeRequested, &server, [&] {
        server.revokeTokens();
        console.say(QStringLiteral("Pairings revoked"));
    });

    // An override changes only what is advertised; the identity given to the server keeps its own
    // fingerprint, so a client can be shown a mismatch.
    const QString advertised = options.advertiseFingerprint.isEmpty()
                                   ? identity.fingerprint
                                   : options.advertiseFingerprint;
    const QString instance = QStringLiteral("Orrila ") + options.name;
    Advertiser advertiser;
    // Connected before the start call so that neither outcome can be missed. The name reported is
    // the one the signal delivers, not the instance name asked for.
    QObject::connect(&advertiser, &Advertiser::established, &app, [&](const QString& name) {
        console.say(QStringLiteral("Advertised as \"%1\"").arg(name));
        console.json({{QStringLiteral("event"), QStringLiteral("advertised")},
                      {QStringLiteral("name"), name}});
    });
    // Failing to advertise is only a warning: the server keeps running and can still be reached by
    // its port.
    QObject::connect(&advertiser, &Advertiser::failed, &app,
                     [&](const QString& message) { console.warn(message); });
    QStringList txt;
    const std::pair<const char*, QString> records[] = {{"id", identity.phoneId},
                                                       {"fingerprint", advertised},
                                                       {"name", options.name},
                                                       {"model", options.model}};
    // Each record becomes "key=value" unless its key is listed for omission; leaving out "model"
    // still sends id, fingerprint and name, in that order.
    for (const auto& [key, value] : records) {
        if (!options.omitTxt.contains(QLatin1String(key)))
            txt.append(QLatin1String(key) + QLatin1Char('=') + value);
    }
    if (options.advertise)
        advertiser.start(instance, server.port(), txt);

    // Kept as a callable because it runs either at once or when thumbnail warming calls it back.
    // Advertising has already been started by then, so the "advertised" event is not tied to this
    // one.
    auto ready = [&] {
        console.say(QStringLiteral("Orrila phone simulator \"%1\" (%2), id %3")
                        .arg(options.name, options.model, identity.phoneId));
        console.say(QStringLiteral("Serving %1 media items from %2")
                        .arg(server.mediaCount())
                        .arg(options.mediaDir));
        console.say(QStringLiteral("Listening on port %1").arg(server.port()));
        console.say(QStringLiteral("Fingerprint: %1").arg(identity.fingerprint));
        if (advertised != identity.fingerprint)
            console.say(
                QStringLiteral("Advertised fingerprint (wrong on purpose): %1").arg(advertised));
        console.say(QStringLiteral("Pairing code: %1").arg(options.code));
        // Both fingerprints are in the event even when they are equal, whereas the text above
        // mentions the advertised one only if it differs.
        console.json({{QStringLiteral("event"), QStringLiteral("ready")},
                      {QStringLiteral("port"), server.port()},
                      {QStringLiteral("fingerprint"), identity.fingerprint},
                      {QStringLiteral("advertisedFingerprint"), advertised},
                      {QStringLiteral("code"), options.code},
                      {QStringLiteral("id"), identity.phoneId},
                      {QStringLiteral("name"), options.name},
                      {QStringLiteral("instance"), instance},
                      {QStringLiteral("pid"), QCoreApplication::applicationPid()}});
    };
    if (options.warmThumbnails)
        server.warmThumbnails(ready);
    else
        ready();

    // Blocks until a stop request quits the application. The advertisement is withdrawn first,
    // while the server still exists, and the final statistics are printed after that.
    const int status = QCoreApplication::exec();
    advertiser.stop();
    if (options.stats)
        server.printStats();
    return status;
}
