/*
 * Finds phones by asking an address directly, for three reasons: the user typed it, a paired phone
 * was last there, or a phone already reached must still answer. All three go through ask(), which
 * resolves a name first if need be, and phonesOf() turns the answer into phones. list() merges
 * them into m_reached and hands the whole list to discovery. Each question is owned by m_typed,
 * m_remembered or m_rechecks until it is answered, then retired; an empty vector means that its
 * round is over.
 */
#include "model/PhoneByAddress.h"

#include "model/Log.h"
#include "protocol/PhoneDiscovery.h"
#include "protocol/Protocol.h"
#include "protocol/ServiceRecord.h"
#include "text/Text.h"

#include <QHostInfo>
#include <algorithm>

namespace {

// The address and the port do not count, so a phone that moved is still the same one. Fingerprints
// match whatever the case of their letters.
bool sameIdentity(const Phone& a, const Phone& b) {
    return Text::equals(a.id, b.id) &&
           a.fingerprint.compare(b.fingerprint, Qt::CaseInsensitive) == 0;
}

// What the user typed, without the brackets of an IPv6 address written as in a URL.
QString typedHost(const QString& text) {
    QString host = text.trimmed();
    // "[::1]" has five characters, so the three from index 1 remain: "::1". "[]" leaves an empty
    // host, which connectTo refuses.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.sliced(1, host.size() - 2);
    return host;
}

// A host name the system's resolver may be asked: letters, digits, hyphens and dots.
bool isHostName(const QString& host) {
    return !host.isEmpty() && host.size() <= 253 &&
           std::all_of(host.cbegin(), host.cend(), [](QChar c) {
               // ASCII only: a space, an underscore or an accented letter makes the text no host
               // name.
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'-' || c == u'.';
           });
}

} // namespace

struct PhoneByAddress::Question {
    std::unique_ptr<ServiceQuery> query;
    // While a name resolves: its lookup, ended with the question, and the wait's bound.
    int lookup = -1;
    QTimer bound;
    ~Question() {
        // The lookup's callback refers to this question, so it must not run once the question is
        // gone; -1 means that no lookup is running.
        if (lookup >= 0)
            QHostInfo::abortHostLookup(lookup);
    }
};

PhoneByAddress::PhoneByAddress(PhoneDiscovery& discovery, QueryFactory queries, QObject* parent)
    : QObject(parent), m_discovery(discovery), m_queries(std::move(queries)) {
    m_start.setSingleShot(true);
    m_start.setInterval(lastAddressDelayMs);
    connect(&m_start, &QTimer::timeout, this, &PhoneByAddress::askLastAddresses);
    m_recheck.setSingleShot(true);
    m_recheck.setInterval(recheckMs);
    connect(&m_recheck, &QTimer::timeout, this, &PhoneByAddress::askReached);
}

PhoneByAddress::~PhoneByAddress() = default;

void PhoneByAddress::start() {
    m_start.start();
}

void PhoneByAddress::stop() {
    // Clearing the vectors destroys the questions and aborts their lookups. The phones in
    // m_reached stay listed, and rechecks begin again when list() next adds one.
    m_start.stop();
    m_recheck.stop();
    m_remembered.clear();
    m_rechecks.clear();
    if (m_typed) {
        m_typed.reset();
        emit askingChanged();
    }
}

void PhoneByAddress::connectTo(const QString& address) {
    const QString host = typedHost(address);
    if (QHostAddress(host).isNull() && !isHostName(host)) {
        setStatus(tr("Type the phone\u2019s address, such as 192.168.1.20, or its name."));
        return;
    }
    // Replaces a typed question still out, so one at most is held. The status is set before
    // asking, so that it cannot overwrite the answer's.
    m_typed = std::make_unique<Question>();
    emit askingChanged();
    setStatus(tr("Asking %1\u2026").arg(host));
    ask(host, *m_typed,
        [this, host](const QHostAddress& asked, const ServiceQuery::Answer& answer) {
            typedAnswered(host, asked, answer);
        });
}

// `question` must stay at its place in memory until `done` is called, because the callbacks keep a
// reference to it. `done` may retire it, so nothing here touches it afterwards.
void PhoneByAddress::ask(const QString& host, Question& question, Answered done) {
    const QHostAddress address(host);
    if (!address.isNull()) {
        question.query = m_queries();
        question.query->ask(
            address, OrrilaProtocol::serviceType + OrrilaProtocol::domain,
            [address, done](const ServiceQuery::Answer& answer) { done(address, answer); });
        return;
    }
    // A name: the system resolves it (as it would for a connection), and its first address is
    // asked. The lookup has no bound of its own.
    question.bound.setSingleShot(true);
    // The id is reset as the lookup is aborted, so the destructor does not abort it again. A name
    // that takes too long ends like one that cannot be resolved: no address, outcome unsent.
    connect(&question.bound, &QTimer::timeout, this, [&question, done] {
        QHostInfo::abortHostLookup(std::exchange(question.lookup, -1));
        done({}, {ServiceQuery::Outcome::unsent, {}});
    });
    question.bound.start(ServiceQuery::timeoutMs);
    question.lookup =
        QHostInfo::lookupHost(host, this, [this, &question, done](const QHostInfo& info) {
            // The lookup is over, so neither the bound nor the destructor may abort it now. The
            // second call to ask() gets a numeric address and takes the branch above, so it goes
            // no deeper.
            question.lookup = -1;
            question.bound.stop();
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                done({}, {ServiceQuery::Outcome::unsent, {}});
                return;
            }
            ask(info.addresses().first().toString(), question, done);
        });
}

QList<Phone> PhoneByAddress::phonesOf(const QHostAddress& address,
                                      const ServiceQuery::Answer& answer) {
    QList<Phone> phones;
    // A service that does not describe a phone is skipped, so an answer can have services and
    // still give an empty list.
    for (const ServiceQuery::Service& service : answer.services) {
        if (auto phone =
                phoneFromService(service.instance, address.toString(), service.port, service.txt)) {
            phone->address = address.toString();
            phones.append(std::move(*phone));
        }
    }
    return phones;
}

void PhoneByAddress::typedAnswered(const QString& asked, const QHostAddress& address,
                                   const ServiceQuery::Answer& answer) {
    const QList<Phone> phones = phonesOf(address, answer);
    // Moved out first, so m_typed is already empty when askingChanged is heard.
    retire(std::move(m_typed));
    emit askingChanged();
    if (phones.isEmpty()) {
        switch (answer.outcome) {
        case ServiceQuery::Outcome::answered:
            setStatus(
                tr("%1 answered, but shares no phone. Open Orrila on your phone.").arg(asked));
            break;
        case ServiceQuery::Outcome::silent:
            setStatus(tr("No answer from %1. Check the address and that Orrila is open on your "
                         "phone.")
                          .arg(asked));
            break;
        case ServiceQuery::Outcome::unsent:
            setStatus(tr("%1 could not be asked. Check the address.").arg(asked));
            break;
        }
        return;
    }
    setStatus(tr("Found %1 at %2.").arg(phones.first().displayName(), asked));
    list(phones);
    // These phones answered when asked directly; one that discovery has not heard is enough to set
    // the flag. It changes only when phones were found, not on a failed try.
    const bool filtered = std::any_of(phones.cbegin(), phones.cend(), [this](const Phone& phone) {
        return !m_discovery.heard(phone.id);
    });
    if (filtered != m_multicastFiltered) {
        m_multicastFiltered = filtered;
        emit multicastFilteredChanged();
    }
    // All phones at the address are listed, but only the first is announced, once the list and the
    // status are up to date.
    emit reached(phones.first());
}

void PhoneByAddress::retire(std::vector<std::unique_ptr<Question>>& questions,
                            const Question* question) {
    const auto it = std::find_if(questions.begin(), questions.end(),
                                 [question](const auto& held) { return held.get() == question; });
    if (it == questions.end())
        return;
    // The question leaves its slot before the slot is erased, so the vector's emptiness counts
    // only questions still out.
    retire(std::move(*it));
    questions.erase(it);
}

void PhoneByAddress::retire(std::unique_ptr<Question> question) {
    // Its query is still in the call that answered: it goes once that call has returned.
    QTimer::singleShot(0, this, [gone = std::shared_ptr<Question>(std::move(question))] {});
}

void PhoneByAddress::askLastAddresses() {
    for (const PhoneIdentities::LastAddress& last : PhoneIdentities::lastAddresses(maxRemembered)) {
        Phone known;
        known.id = last.phoneId;
        known.fingerprint = last.fingerprint;
        const bool listed =
            std::any_of(m_listed.cbegin(), m_listed.cend(),
                        [&](const Phone& phone) { return sameIdentity(phone, known); });
        // Only an address: a name would be a question to the system's resolver on the phone's
        // behalf, which a connection to it asks anyway.
        if (listed || QHostAddress(last.host).isNull())
            continue;
        qCInfo(lcModel) << "asking a paired phone's last address";
        // The vector may grow while earlier questions are out. Each lies behind its own pointer,
        // so `asked` and the references held by callbacks stay valid.
        auto& question = m_remembered.emplace_back(std::make_unique<Question>());
        Question* asked = question.get();
        ask(last.host, *asked,
            [this, known, asked](const QHostAddress& address, const ServiceQuery::Answer& answer) {
                QList<Phone> same;
                for (const Phone& phone : phonesOf(address, answer)) {
                    // Another identity at that address is not the phone remembered.
                    if (sameIdentity(phone, known))
                        same.append(phone);
                }
                // Retired before the check below, so the last answer finds the vector empty. With
                // three addresses, one already listed and one a name, a single question is asked
                // and its answer ends the round.
                retire(m_remembered, asked);
                list(same);
                if (m_remembered.empty())
                    emit lastAddressesAsked();
            });
    }
    if (m_remembered.empty())
        emit lastAddressesAsked();
}

void PhoneByAddress::list(const QList<Phone>& phones) {
    if (phones.isEmpty())
        return;
    for (const Phone& phone : phones) {
        // Removed and appended again, so the latest to be listed stands last: A, B, C becomes B,
        // C, A when A is listed again. Over the limit, the front goes first, here B.
        m_reached.removeIf([&](const Phone& held) { return sameIdentity(held, phone); });
        m_reached.append(phone);
    }
    while (m_reached.size() > maxReached)
        m_reached.removeFirst();
    m_discovery.setReached(m_reached);
    // While a round is out, its last answer starts the timer instead, so rounds do not overlap.
    if (m_rechecks.empty() && !m_recheck.isActive())
        m_recheck.start();
}

void PhoneByAddress::askReached() {
    for (const Phone& phone : m_reached)
        askAgain(phone, 0);
}

// `misses` counts the failed tries before this one. If maxMisses were 3, tries with 0 and 1 would
// ask again and the one with 2 would unlist the phone, since 2 + 1 is not below 3.
void PhoneByAddress::askAgain(const Phone& phone, int misses) {
    auto& question = m_rechecks.emplace_back(std::make_unique<Question>());
    Question* asked = question.get();
    ask(phone.host, *asked,
        [this, phone, misses, asked](const QHostAddress& address,
                                     const ServiceQuery::Answer& answer) {
            retire(m_rechecks, asked);
            // One that made way for another reached phone meanwhile stays gone.
            const bool held =
                std::any_of(m_reached.cbegin(), m_reached.cend(),
                            [&](const Phone& reached) { return sameIdentity(reached, phone); });
            QList<Phone> same;
            // Another identity answering at this address counts as a miss, like silence.
            for (const Phone& answered : phonesOf(address, answer)) {
                if (sameIdentity(answered, phone))
                    same.append(answered);
            }
            if (held && !same.isEmpty()) {
                // Listed again only when its record changed: a phone that answers as before
                // changes nothing.
                if (!std::all_of(same.cbegin(), same.cend(), [this](const Phone& answered) {
                        return m_reached.contains(answered);
                    }))
                    list(same);
            } else if (held && misses + 1 < maxMisses) {
                // Adds a new question before the check for an empty vector below, so the round
                // stays open until this phone answers or is unlisted.
                askAgain(phone, misses + 1);
            } else if (held) {
                qCInfo(lcModel) << "a phone reached by its address no longer answers";
                unlist(phone);
            }
            if (m_rechecks.empty()) {
                // The next wait begins only after the last answer. With nothing left to ask, the
                // timer rests until list() starts it.
                if (!m_reached.isEmpty())
                    m_recheck.start();
                emit reachedAsked();
            }
        });
}

void PhoneByAddress::unlist(const Phone& phone) {
    // Discovery is told only if a phone was really removed.
    if (m_reached.removeIf([&](const Phone& held) { return sameIdentity(held, phone); }) > 0)
        m_discovery.setReached(m_reached);
}

void PhoneByAddress::setStatus(const QString& text) {
    if (m_status == text)
        return;
    m_status = text;
    emit statusChanged();
}
