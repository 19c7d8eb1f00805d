/*
 * Holds text messages, either made up from templates or read from a JSON file, and hands them out
 * in pages. Both ways of filling a box end with sort, because page searches the list by halves and
 * needs it newest first. The same comparison serves sorting and searching, so the two cannot drift
 * apart.
 */
#include "SmsBox.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>

namespace {

// Equal dates are settled by the higher id, so messages from the same millisecond keep a fixed
// order and a cursor can point between them.
bool newerFirst(const Sms& a, const Sms& b) {
    return a.date != b.date ? a.date > b.date : a.id > b.id;
}

// Built as text so that leading zeros survive, as in "042".
QString digits(QRandomGenerator& rng, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + rng.bounded(10));
    return s;
}

// In generated, %1 and %2 become three digits each and %3 five, so "%1-%2" may read "123-456".
struct Template {
    const char* sender;
    const char* body; // %1..%3 are filled with codes
};

// Verification messages in the shapes real services send.
constexpr Template kCodes[] = {
    {"+4915730012345", "Your verification code is %1 %2"},
    {"Google", "G-%1%2 is your Google verification code."},
    {"HSBC", "Your one-time passcode is %1%2. Never share it, HSBC will never ask for it."},
    {"Barclays", "Barclays: %1%2 is your code to approve a payment of GBP 42.10 to AMAZON EU. "
                 "Do not share this code."},
    {"Microsoft", "Use %1%2 as Microsoft account security code"},
    {"WhatsApp", "Your WhatsApp code: %1-%2\nYou can also tap on this link to verify your "
                 "phone: v.whatsapp.com/%1%2\nDon't share this code with others"},
    {"Amazon", "%1%2 is your Amazon OTP. Do not share it with anyone."},
    {"Telegram", "Telegram code: %3\n\nDo not give this code to anyone, even if they say they "
                 "are from Telegram!"},
    {"PayPal", "PayPal: Your security code is: %1%2. It expires in 10 minutes. Don't share "
               "this code with anyone."},
    {"Revolut", "%1-%2 is your Revolut verification code. Never share it."},
    {"Steam", "Your Steam Guard code is %3"},
    {"Sparkasse", "Ihre TAN lautet %1%2. Auftrag: Ueberweisung an M. Muster, 120,00 EUR."},
    {"Uber", "Your Uber code: %3. Never share this code. Reply STOP ALL to unsubscribe."},
    {"BankID", "Code %1 %2 for signing in to online banking. Valid 5 minutes."},
};

// None of these has a placeholder, but several hold amounts, times or numbers, so digits also turn
// up in messages without a verification code.
constexpr Template kTexts[] = {
    {"Mum", "Are you coming for dinner on Sunday? Dad is making lasagne."},
    {"+447700900123", "Running 10 min late, save me a seat"},
    {"DHL", "Your parcel 00340434161094042557 will be delivered today between 10:00 and "
            "14:00."},
    {"Alex", "Did you see the match last night?? 3-2 in the 94th minute!"},
    {"Vodafone", "You have used 80% of your 20GB data allowance. Top up at vodafone.example."},
    {"Dentist", "Reminder: appointment on 14/03 at 09:30. Reply C to cancel."},
    {"Sam", "The flat number is 1204, buzzer code 4711"},
    {"Pharmacy", "Your prescription is ready for collection."},
    {"+33612345678", "Bonjour ! On se retrouve à 19h devant la gare ? 🙂"},
    {"Jo", "Happy birthday!! 🎂🎉 Hope you have a great day"},
    {"Bank", "Your card ending 4821 was charged EUR 23,90 at CAFE CENTRAL."},
    {"Lena", "Can you send me the photos from the trip? The ones from day 2 especially"},
    {"Airline", "Flight LH 1234 on 12 May: gate B42, boarding 17:35."},
    {"Coach", "Training moved to Thursday 18:00, same place."},
};

} // namespace

// Starts one minute before now and walks back in time while ids count down from count to 1, so the
// newest message has the highest id. The texts repeat between runs, but the dates follow now. A
// count of 0 gives an empty box.
SmsBox SmsBox::generated(qint64 now, int count) {
    QRandomGenerator rng(20240517); // same texts every run
    SmsBox box;
    qint64 date = now - 60 * 1000;
    size_t codes = 0;
    size_t texts = 0;
    for (int i = 0; i < count; ++i) {
        Sms sms;
        sms.id = count - i;
        sms.date = date;
        // Roughly one message in three carries a code; templates take turns so pages vary.
        const bool code = rng.bounded(3) == 0 || i < 2;
        // The first two messages carry codes whatever the draw. Each list has its own counter, so
        // its templates come in order and start over after the last.
        const Template& t =
            code ? kCodes[codes++ % std::size(kCodes)] : kTexts[texts++ % std::size(kTexts)];
        sms.sender = QString::fromUtf8(t.sender);
        // Plain replacement: QString::arg would renumber when a template skips a placeholder.
        sms.body = QString::fromUtf8(t.body)
                       .replace(QLatin1String("%1"), digits(rng, 3))
                       .replace(QLatin1String("%2"), digits(rng, 3))
                       .replace(QLatin1String("%3"), digits(rng, 5));
        box.m_items.append(sms);
        // Each step back is 5 to 599 minutes, the upper bound being exclusive, so no two dates are
        // equal.
        date -= qint64(rng.bounded(5, 600)) * 60 * 1000;
    }
    box.sort();
    return box;
}

// Until the file has proved to be a JSON list, out is untouched. After that, a bad message returns
// false with out holding only the messages before it, unsorted, so pass a spare box if the old
// content matters.
bool SmsBox::fromFile(const QString& path, SmsBox& out, QString& error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    // A parse error leaves a null document, which is not an array either, so one check covers both
    // cases.
    if (!doc.isArray()) {
        error = QStringLiteral("%1 is not a JSON list: %2").arg(path, parseError.errorString());
        return false;
    }
    out.m_items.clear();
    qint64 nextId = 1;
    for (const QJsonValue& v : doc.array()) {
        // An entry that is not an object becomes an empty one and fails the check below.
        const QJsonObject o = v.toObject();
        if (!o.value(QLatin1String("sender")).isString() ||
            !o.value(QLatin1String("body")).isString() ||
            !o.value(QLatin1String("date")).isDouble()) {
            error = QStringLiteral("%1: every message needs sender, body (text) and date (ms)")
                        .arg(path);
            return false;
        }
        Sms sms;
        sms.sender = o.value(QLatin1String("sender")).toString();
        sms.body = o.value(QLatin1String("body")).toString();
        sms.date = o.value(QLatin1String("date")).toInteger();
        sms.id =
            o.contains(QLatin1String("id")) ? o.value(QLatin1String("id")).toInteger() : nextId;
        // Keeps the next automatic id above those used so far: entries with no id, id 10 and no id
        // get 1, 10 and 11.
        nextId = std::max(nextId, sms.id) + 1;
        out.m_items.append(sms);
    }
    out.sort();
    return true;
}

void SmsBox::sort() {
    std::sort(m_items.begin(), m_items.end(), newerFirst);
}

// Only date and id are filled in, as the comparison reads nothing else. The cursor's message need
// not exist any more, since the search looks for a position and not a match. With (300,3),
// (200,2), (200,1), (100,0), a cursor of (200,2) and a page size of 1, the page holds (200,1) and
// more is true.
SmsSlice SmsBox::page(std::optional<std::pair<qint64, qint64>> before, int pageSize) const {
    std::optional<Sms> cursor;
    if (before) {
        cursor.emplace();
        cursor->date = before->first;
        cursor->id = before->second;
    }
    return pageAfter(m_items, cursor, pageSize, newerFirst);
}
