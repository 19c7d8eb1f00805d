/*
 * Turns a caught exception into a sentence for the user and, where it adds something, the
 * technical text behind it. The entry point rethrows the stored exception to learn its type: a
 * transport error is worded by its kind, a decoding error gets one fixed sentence, and anything
 * else keeps the text describe gives. No state is kept between calls.
 */
#include "model/FailureWords.h"

namespace FailureWords {

namespace {
// A phone's reply that does not decode reads as one that is not HTTP at all.
const QString unreadable = QStringLiteral(
    "The phone sent a reply Orrila can\u2019t read. Update Orrila on this computer and on your "
    "phone.");

// Compared before the words are moved out, since afterwards they could no longer be matched.
// Details equal to the words come back empty, so the same sentence is not shown twice.
Said withDetails(QString words, const QString& details) {
    const bool same = details == words;
    return {std::move(words), same ? QString() : details};
}
} // namespace

QString transport(TransportError::Kind kind) {
    using Kind = TransportError::Kind;
    // Each kind returns its own text except `other`, which breaks out to the general sentence at
    // the end.
    switch (kind) {
    case Kind::cancelled:
        // Only the words are empty: of() still puts the error's description beside them as
        // details, so a caller tells a cancelled request by the words.
        return {};
    case Kind::connectionRefused:
        return QStringLiteral("Your phone didn\u2019t answer. Open Orrila on your phone and keep "
                              "it on the same Wi-Fi as this computer.");
    case Kind::unreachable:
        return QStringLiteral("This computer can\u2019t reach your phone. Check that both are on "
                              "the same Wi-Fi network.");
    case Kind::hostNotFound:
        return QStringLiteral("Your phone can\u2019t be found on this network. Open Orrila on "
                              "your phone and keep it on the same Wi-Fi as this computer.");
    case Kind::timedOut:
        return QStringLiteral("Your phone stopped answering. Keep Orrila open on your phone and "
                              "try again.");
    case Kind::connectionLost:
        return QStringLiteral("The connection to your phone was lost. Keep Orrila open on your "
                              "phone and on the same Wi-Fi, then try again.");
    case Kind::tlsFailed:
        return QStringLiteral("A secure connection to your phone couldn\u2019t be made. Update "
                              "Orrila on this computer and on your phone.");
    case Kind::pinMismatch:
        // Takes the error's own description as the words, so withDetails drops the details of an
        // error that carries this same text.
        return TransportError::identityRefused().description();
    case Kind::malformedReply:
        return unreadable;
    case Kind::badUrl:
        return QStringLiteral("Your phone announced an address Orrila can\u2019t use. Restart "
                              "Orrila on your phone.");
    case Kind::noTransportModule:
        return QStringLiteral("Orrila can\u2019t connect to phones: a part of it is missing. "
                              "Install Orrila again.");
    case Kind::other:
        break;
    }
    return QStringLiteral("Something went wrong while talking to your phone. Try again; if it "
                          "keeps happening, copy the details into a bug report.");
}

Said of(const std::exception_ptr& error) {
    try {
        // Needs a pointer that holds an exception; rethrowing a null one is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return withDetails(transport(e.kind()), e.description());
    } catch (const DecodingError& e) {
        return withDetails(unreadable, e.description());
    } catch (...) {
        // Nothing is known of the type here, so the pointer itself goes to describe and there is
        // no second text to offer.
        return {describe(error), {}};
    }
}

} // namespace FailureWords
