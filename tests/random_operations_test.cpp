// The real model driven through random user operations against two phones on loopback that
// inject delays, failures, cut and oversized replies and a certificate change. After every step:
// the downloads listed are the downloads running, nothing of an earlier selection shows, every
// file under a final name in the folder is an original exactly as served, and nothing crashed.
// ORRILA_SOAK_STEPS sets the length (default a short run); ORRILA_SOAK_SEED repeats a run. ./test
// also runs it under the sanitizers (build/sanitize/tests/random_operations_test).
#include "support/ModelFixture.h"

#include <QDir>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// With first ids 1 and 101 the two ranges cannot overlap, so an id alone tells which phone an item
// came from.
struct Served {
    FakePhone* phone;
    qint64 firstId; // its media and messages have ids firstId ... firstId + 99
};

// Runs a caller to its end and counts a failure instead of letting the exception out, since failed
// downloads are expected here. The counter is held by reference and has to outlive the tasks that
// use it.
QCoro::Task<void> ignore(QCoro::Task<QUrl> task, int& failures) {
    try {
        co_await task;
    } catch (...) {
        ++failures;
    }
}

// Chosen by the task's type for thumbnails, whose failures are swallowed without being counted.
QCoro::Task<void> ignore(QCoro::Task<std::optional<QImage>> task) {
    try {
        co_await task;
    } catch (...) {
    }
}

// Holds what the phones serve, as the yardstick for the model: served tells which ids the current
// selection may show, and originals tells what each saved file must contain.
class ModelSoakTest : public ModelFixture {
protected:
    // The phone whose server the selected phone points at now.
    const Served* selectedServer() const {
        if (!model->session()->selected())
            return nullptr;
        // Matching goes by port, not by the advertised name, because one name can move from one
        // server to the other during the run. The pointer returned leads into served, which must
        // not change while it is in use.
        for (const Served& s : served)
            if (s.phone->server().port() == model->session()->selected()->port)
                return &s;
        return nullptr;
    }

    // The assertions here leave only this function, so the caller must look at HasFatalFailure to
    // stop the run.
    void checkInvariants() {
        QList<qint64> running = BrowserModelTestAccess::transferIds(*model);
        QList<qint64> listed = model->originals()->downloading().values();
        // Neither list promises an order, so both are sorted and only their contents are compared.
        std::sort(running.begin(), running.end());
        std::sort(listed.begin(), listed.end());
        ASSERT_EQ(listed, running) << "downloading differs from the running downloads";

        const Served* server = selectedServer();
        // False for every id when no server is selected, so the lists must then be empty. With the
        // second phone selected, 101 to 200 pass and 100 does not.
        const auto belongs = [&](qint64 id) {
            return server && id >= server->firstId && id < server->firstId + 100;
        };
        for (const Media& item : model->media()->items())
            ASSERT_TRUE(belongs(item.id)) << "item " << item.id << " of another selection";
        for (const SmsMessage& message : model->sms()->messages())
            ASSERT_TRUE(belongs(message.id)) << "message " << message.id << " of another selection";
        for (const qint64 id : BrowserModelTestAccess::saved(*model).keys())
            ASSERT_TRUE(belongs(id)) << "cached " << id << " of another selection";

        // The optional part accepts a numbered duplicate: "IMG_0012 (1).jpg" captures 0012, which
        // toLongLong turns into id 12.
        static const QRegularExpression finalName(u"^IMG_(\\d+)(?: \\(\\d+\\))?\\.jpg$"_qs);
        // Unfinished downloads may lie in the folder at any moment, so files named like this are
        // passed over without a look at their contents.
        static const QRegularExpression partName(u"^\\.orrila-[A-Za-z0-9]{6}\\.part$"_qs);
        const QDir dir(folder());
        // Hidden entries are listed too, so a stray dot file is noticed, and a directory with an
        // unexpected name fails the match as well.
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (name == OriginalStore::indexName() || partName.match(name).hasMatch())
                continue;
            const QRegularExpressionMatch match = finalName.match(name);
            ASSERT_TRUE(match.hasMatch()) << "unexpected file " << name.toStdString();
            const qint64 id = match.captured(1).toLongLong();
            // Files of either phone are accepted here, unlike in the lists above, because saved
            // originals stay in the folder when the selection changes.
            ASSERT_TRUE(originals.contains(id)) << name.toStdString();
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            // Compares every byte, so a cut, oversized or error reply stored under a final name is
            // caught.
            ASSERT_TRUE(file.readAll() == FakePhone::originalBytes(originals.value(id)))
                << "not the served original under " << name.toStdString();
        }
    }

    std::vector<Served> served;
    QHash<qint64, Media> originals;
};

TEST_F(ModelSoakTest, randomOperationsKeepTheInvariants) {
    // A value that is not a number reads as 0, and the loop then runs no steps at all.
    const int steps = qEnvironmentVariableIsSet("ORRILA_SOAK_STEPS")
                          ? qEnvironmentVariableIntValue("ORRILA_SOAK_STEPS")
                          : 400;
    const quint32 seed = qEnvironmentVariableIsSet("ORRILA_SOAK_SEED")
                             ? quint32(qEnvironmentVariableIntValue("ORRILA_SOAK_SEED"))
                             : QRandomGenerator::system()->generate();
    // Puts the seed into each failure message, so a failing run can be started again with the same
    // choices.
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The choices below all draw from this one generator, so adding or moving a draw changes what
    // an old seed does. Replies still arrive in real time, so a seed repeats the choices but not
    // the exact timing.
    QRandomGenerator random(seed);

    FakePhone first;
    FakePhone second(true); // another certificate
    served = {{&first, 1}, {&second, 101}};
    for (const Served& s : served) {
        // Counts down so the highest id comes first: 30 to 1 for the first phone, 130 to 101 for
        // the second.
        for (qint64 i = 29; i >= 0; --i) {
            const Media media = FakePhone::item(s.firstId + i, 1000 + i * 7000);
            s.phone->media.append(media);
            originals.insert(media.id, media);
        }
        for (qint64 i = 14; i >= 0; --i)
            s.phone->sms.append(FakePhone::message(s.firstId + i, u"code %1"_qs.arg(1000 + i)));
        // Small pages make paging matter: 30 items at 7 a page take five pages, the last with 2,
        // and 15 messages at 4 a page take four, the last with 3.
        s.phone->pageSize = 7;
        s.phone->smsPageSize = 4;
        s.phone->clipboard = u"from the phone"_qs;
    }
    advertise(first.phone(u"pa"_qs));
    advertise(second.phone(u"pb"_qs));

    const QStringList prefixes{u"/v1/media"_qs, u"/v1/sms"_qs, u"/v1/clipboard"_qs, u"/v1/pair"_qs};
    // Keeps the started tasks until the test ends, so calls from many steps can overlap.
    std::vector<QCoro::Task<void>> callers;
    int failedCallers = 0;
    int faults = 0;
    int certificateChanges = 0;
    int pairedSteps = 0;
    bool swapped = false;
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // The phone that faults, repairs and holds act on. It need not be the selected one, so an
        // unselected phone can misbehave too.
        FakePhone& phone = *served[random.bounded(2)].phone;
        // A user who is not paired mostly selects and pairs first.
        const quint32 operation = !model->session()->paired() && random.bounded(2)
                                      ? random.bounded(2)
                                      : random.bounded(14);
        switch (operation) {
        case 0:
            if (!model->session()->phones().isEmpty())
                model->select(
                    model->session()
                        ->phones()[random.bounded(int(model->session()->phones().size()))]);
            break;
        case 1:
            model->session()->pair(random.bounded(5) == 0 ? u"000000"_qs : u"123456"_qs);
            break;
        case 2:
            model->media()->refresh();
            break;
        case 3:
            model->media()->loadPage();
            break;
        case 4:
        case 5:
            // One to three callers of the same original: presses, drags, reveals.
            if (!model->media()->items().isEmpty()) {
                // A copy, so the callers below all ask for the same item even if the list changes
                // meanwhile.
                const Media media =
                    model->media()->items()[random.bounded(int(model->media()->items().size()))];
                // The range is 1 to 3, as 4 is excluded. Several callers at once exercise the
                // sharing of one running download.
                for (quint32 n = random.bounded(1, 4); n > 0; --n)
                    callers.push_back(ignore(model->originals()->localFile(media), failedCallers));
            }
            break;
        case 6:
            if (!model->media()->items().isEmpty())
                callers.push_back(ignore(model->thumbnails()->thumbnail(
                    model->media()->items()[random.bounded(int(model->media()->items().size()))])));
            break;
        case 7:
            // The step number makes each text different from the ones before.
            clipboard->text = u"desk %1"_qs.arg(step);
            model->clipboard()->transferClipboard(
                random.bounded(2) ? ClipboardTransfer::ClipboardAction::send
                                  : ClipboardTransfer::ClipboardAction::receive);
            break;
        case 8:
            model->sms()->refreshSms();
            break;
        case 9:
            model->sms()->loadOlderSms();
            break;
        case 10:
            model->sms()->clearSms(); // the SMS tab left
            break;
        case 11: {
            // A fault on one kind of request, until the next fault or repair.
            phone.clearOverrides();
            const QString prefix = prefixes[random.bounded(int(prefixes.size()))];
            TestResponse response;
            switch (random.bounded(7)) {
            case 0:
                response = FakePhone::error(401, u"Unauthorized"_qs);
                break;
            case 1:
                response = FakePhone::error(403, u"Forbidden"_qs);
                break;
            case 2:
                response = FakePhone::error(500, u"Internal"_qs);
                break;
            case 3:
                // A success status without a body, where the caller may expect content to parse.
                response = TestResponse(204);
                break;
            case 4: // cut short, then the connection closes
                response = TestResponse(200, R"({"items":[{"id":1,"name":"x")");
                response.truncateBy = 5000;
                break;
            case 5: // far longer than anything asked for
                response = TestResponse(200);
                response.streamBytes = 3'000'000;
                break;
            default: // nothing more after the head: a stalled phone
                response = TestResponse(200);
                response.truncateBy = 100;
                response.stall = true;
                break;
            }
            phone.replyWith(prefix, response);
            ++faults;
            break;
        }
        case 12:
            // Half the time the faults are cleared. Otherwise held requests are always let go, and
            // a new hold is placed only when none are waiting, so held requests do not pile up for
            // the whole run.
            if (random.bounded(2))
                phone.clearOverrides();
            else if (phone.heldCount() > 0 || random.bounded(2))
                phone.release();
            else
                phone.hold(prefixes[random.bounded(int(prefixes.size()))]);
            break;
        case 13:
            // Now and then the phone "pa" comes back with the other phone's certificate.
            if (random.bounded(4) != 0)
                break;
            // While swapped, "pa" and "pb" both lead to the second phone's server, so ids from 101
            // on are then right for either name.
            swapped = !swapped;
            advertise((swapped ? second : first).phone(u"pa"_qs));
            ++certificateChanges;
            break;
        }
        // Runs the event loop for 0 to 24 ms, so replies land at varying points between operations
        // and some are still under way at the check.
        QTest::qWait(int(random.bounded(25)));
        pairedSteps += model->session()->paired() ? 1 : 0;
        checkInvariants();
        if (HasFatalFailure())
            return;
    }

    // Repaired and released, everything running settles and the folder stays consistent.
    for (const Served& s : served) {
        // Both phones are repaired, whichever is selected, since either may still have faults or
        // holds set.
        s.phone->clearOverrides();
        s.phone->release();
    }
    // An expectation rather than an assertion, so the last check and the summary still run if
    // something fails to settle.
    EXPECT_TRUE(waitUntil(
        [&] { return model->originals()->downloading().isEmpty() && !model->session()->busy(); },
        60000));
    checkInvariants();
    RecordProperty("steps", steps);
    RecordProperty("faults", faults);
    // Hidden files are left out of this listing, so unfinished part files do not add to the count.
    const qsizetype saved = QDir(folder()).entryList(QDir::Files).size();
    std::printf("soak: %d steps (%d paired), %d faults injected, %d certificate changes, %zu "
                "callers of originals (%d failed), %lld originals saved\n",
                steps, pairedSteps, faults, certificateChanges, callers.size(), failedCallers,
                static_cast<long long>(saved));
}

} // namespace
