/*
 * Stores, finds and removes pairing tokens in the keyring through coroutines that take turns on
 * one queue. Each libsecret call is wrapped in a Turn: awaiting it queues the call, startNext
 * starts the front one, and landed ends it when the reply arrives, which resumes the coroutine.
 * The constructor's session call goes first, so later calls wait until it is known whether a
 * service exists. Destroying the vault ends whatever waits with a null result, so a coroutine
 * checks its result before it goes on.
 */
#include "platform/linux/SecretServiceVault.h"

#include "platform/Log.h"

// GLib names a member "signals", which Qt defines away.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QAbstractEventDispatcher>
#include <initializer_list>
#include <utility>

namespace {
// Stored items are found again by this schema's name and attributes, so changing either leaves
// existing tokens unmatched. The entry with a null name ends the attribute list.
const SecretSchema schema = {"org.orrila.PhonePairing",
                             SECRET_SCHEMA_NONE,
                             {{"phone-id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {"fingerprint", SECRET_SCHEMA_ATTRIBUTE_STRING},
                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                             0,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};

const char* const label = "Orrila phone pairing";

struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using Attributes = std::unique_ptr<GHashTable, TableUnref>;

// libsecret copies what it is given; the table owns its strings meanwhile.
Attributes attributes(std::initializer_list<std::pair<const char*, QString>> pairs) {
    // The table frees names and values with g_free, so both are inserted as g_strdup copies; the
    // toUtf8 buffer is gone when the statement ends.
    Attributes table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    for (const auto& [name, value] : pairs)
        g_hash_table_insert(table.get(), g_strdup(name), g_strdup(value.toUtf8().constData()));
    return table;
}

// An "é" sent as one character or as "e" with a combining accent gives the same attribute, so a
// token stored under one form is found under the other.
QString nfc(const QString& text) {
    return text.normalized(QString::NormalizationForm_C);
}

// Made outside the coroutines, which await only named objects: GCC 12 destroys some temporaries
// of a coroutine twice (an initializer list's, a co_await operand's).
Attributes keyAttributes(const TokenVault::Key& key) {
    return attributes({{"phone-id", nfc(key.phoneId)}, {"fingerprint", key.fingerprint}});
}

// An empty table leaves only the schema's name to match on, which selects every item of this
// schema; removeAll depends on that.
Attributes idAttributes(const std::optional<QString>& phoneId) {
    return phoneId ? attributes({{"phone-id", nfc(*phoneId)}}) : attributes({});
}

// Logs a failure (never a token: libsecret's messages name the call and the service).
bool succeeded(const char* what, GError* error) {
    // Takes over the error: it is freed here, and the caller must not touch it afterwards.
    if (!error)
        return true;
    qCInfo(lcPlatform) << "Secret Service:" << what << "failed:" << error->message;
    g_error_free(error);
    return false;
}

struct ResultUnref {
    void operator()(GAsyncResult* result) const { g_object_unref(result); }
};
using Result = std::unique_ptr<GAsyncResult, ResultUnref>;
} // namespace

// The awaitable for one queued call. It shares the call with the queue and the pending callback,
// so the call lasts until the last of them lets go.
class SecretServiceVault::Turn {
public:
    Turn(SecretServiceVault& vault, std::shared_ptr<Call> call)
        : m_vault(vault), m_call(std::move(call)) {}

    // Where the service said it is not there, a call that needs it ends at once, as one asked
    // while the vault goes does.
    [[nodiscard]] bool await_ready() const {
        // Until the session call has answered, a call is queued rather than refused, and startNext
        // makes the same test again when its turn comes. If this returns true the coroutine does
        // not suspend and goes on with a null result.
        return m_vault.m_closing ||
               (m_call->needsService && m_vault.m_answered && !m_vault.m_available);
    }
    void await_suspend(std::coroutine_handle<> waiter) {
        m_call->waiter = waiter;
        m_vault.m_queue.push_back(m_call);
        // Comes last: startNext can resume coroutines, and the frame that holds this Turn may be
        // gone when it returns.
        m_vault.startNext();
    }
    [[nodiscard]] Result await_resume() const {
        // Takes a reference of its own for the coroutine, since the call gives up its reference
        // when it is destroyed.
        return Result(m_call->result ? static_cast<GAsyncResult*>(g_object_ref(m_call->result))
                                     : nullptr);
    }

private:
    SecretServiceVault& m_vault;
    std::shared_ptr<Call> m_call;
};

SecretServiceVault::Call::~Call() {
    if (result)
        g_object_unref(result);
}

void SecretServiceVault::Call::end(GAsyncResult* value) {
    // Set before resuming, so that a reply landing later is ignored. The handle is taken out
    // first, so the coroutine is resumed only once.
    ended = true;
    result = value;
    if (const std::coroutine_handle<> handle = std::exchange(waiter, {}))
        handle.resume();
}

SecretServiceVault::SecretServiceVault() : m_cancel(g_cancellable_new()) {
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || !dispatcher->inherits("QEventDispatcherGlib")) {
        // libsecret's replies would never be delivered.
        qCInfo(lcPlatform) << "Secret Service: not used without GLib's event loop";
        // Answered but not available: calls that need the service then end at once instead of
        // waiting for a session nobody asked for.
        m_answered = true;
        return;
    }
    openSession();
}

SecretServiceVault::~SecretServiceVault() {
    // Set before any coroutine is resumed below: one that awaits another turn must pass straight
    // through with null, not join a queue that is going away.
    m_closing = true;
    g_cancellable_cancel(m_cancel);
    // Whatever waits ends now with nothing; the replies, when they come, find the calls ended.
    std::deque<std::shared_ptr<Call>> waiting = std::exchange(m_queue, {});
    // The running call was asked before the queued ones, so it ends before them.
    if (m_running)
        waiting.push_front(std::exchange(m_running, {}));
    for (const std::shared_ptr<Call>& call : waiting)
        call->end(nullptr);
    g_object_unref(m_cancel);
}

SecretServiceVault::Turn SecretServiceVault::turn(Begin begin, bool needsService) {
    auto call = std::make_shared<Call>();
    call->begin = std::move(begin);
    call->needsService = needsService;
    return Turn(*this, std::move(call));
}

void SecretServiceVault::startNext() {
    // Ending a call resumes a coroutine, and what that leads to may delete the vault; the loop
    // looks at this pointer before it touches a member again.
    const QPointer<SecretServiceVault> self(this);
    while (self && !m_running && !m_queue.empty()) {
        std::shared_ptr<Call> call = m_queue.front();
        m_queue.pop_front();
        if (call->needsService && m_answered && !m_available) {
            call->end(nullptr);
            continue;
        }
        // Marked as running before it begins, so at most one libsecret call is under way. The
        // Landing belongs to the callback, which deletes it.
        m_running = call;
        call->begin(m_cancel, &SecretServiceVault::landed, new Landing{this, call});
    }
}

void SecretServiceVault::landed(GObject*, GAsyncResult* result, void* data) {
    std::unique_ptr<Landing> landing(static_cast<Landing*>(data));
    // The vault's destructor has already ended this call; only the Landing is left to free.
    if (landing->call->ended)
        return;
    // Cleared before the coroutine resumes, so a turn it awaits next can start right away.
    if (landing->vault)
        landing->vault->m_running.reset();
    // GLib lends the result for the length of the callback, so the call gets its own reference,
    // which ~Call gives back.
    landing->call->end(static_cast<GAsyncResult*>(g_object_ref(result)));
    // Asked again, because the resumed coroutine may have led to the vault's deletion.
    if (landing->vault)
        landing->vault->startNext();
}

QCoro::Task<void> SecretServiceVault::openSession() {
    Turn next = turn(
        [](GCancellable* cancel, auto callback, void* data) {
            secret_service_get(SECRET_SERVICE_OPEN_SESSION, cancel, callback, data);
        },
        false);
    const Result result = co_await next;
    // Null here means the vault is being destroyed, so no member is changed.
    if (!result)
        co_return;
    GError* error = nullptr;
    SecretService* service = secret_service_get_finish(result.get(), &error);
    // Both flags are set before control returns to landed, whose startNext then starts the waiting
    // calls or, without a service, ends them with null.
    m_answered = true;
    m_available = service != nullptr;
    if (error) {
        // No service on the bus is common (no desktop session, another desktop): not a fault.
        qCDebug(lcPlatform) << "Secret Service: none:" << error->message;
        g_error_free(error);
    }
    if (service)
        g_object_unref(service);
    if (m_available)
        emit availableChanged();
}

QCoro::Task<std::optional<QString>> SecretServiceVault::lookup(Key key) {
    Attributes table = keyAttributes(key);
    // The captures by reference hold because begin runs while this coroutine is suspended in the
    // await below, with the table alive in its frame.
    Turn next = turn([&](GCancellable* cancel, auto callback, void* data) {
        secret_password_lookupv(&schema, table.get(), cancel, callback, data);
    });
    const Result result = co_await next;
    if (!result)
        co_return std::nullopt;
    GError* error = nullptr;
    gchar* found = secret_password_lookup_finish(result.get(), &error);
    // A missing token comes back as null without an error, so nothing is logged for it.
    if (!succeeded("a lookup", error) || !found)
        co_return std::nullopt;
    QString token = QString::fromUtf8(found);
    secret_password_free(found);
    co_return token;
}

QCoro::Task<bool> SecretServiceVault::clear(std::optional<QString> phoneId) {
    Attributes table = idAttributes(phoneId);
    Turn next = turn([&](GCancellable* cancel, auto callback, void* data) {
        secret_password_clearv(&schema, table.get(), cancel, callback, data);
    });
    const Result result = co_await next;
    if (!result)
        co_return false;
    GError* error = nullptr;
    // The returned flag is left aside: false without an error means that nothing matched, which
    // counts as success. Otherwise store would fail for a phone that has no token yet.
    secret_password_clear_finish(result.get(), &error);
    co_return succeeded("a removal", error);
}

QCoro::Task<bool> SecretServiceVault::store(Key key, QString token) {
    // One token per phone: another identity's would never be used again.
    std::optional<QString> phoneId = key.phoneId;
    QCoro::Task<bool> cleared = clear(std::move(phoneId));
    // If the old tokens cannot be removed, the new one is not stored.
    if (!co_await std::move(cleared))
        co_return false;
    Attributes table = keyAttributes(key);
    const QByteArray secret = token.toUtf8();
    Turn next = turn([&](GCancellable* cancel, auto callback, void* data) {
        secret_password_storev(&schema, table.get(), SECRET_COLLECTION_DEFAULT, label,
                               secret.constData(), cancel, callback, data);
    });
    const Result result = co_await next;
    if (!result)
        co_return false;
    GError* error = nullptr;
    const bool stored = secret_password_store_finish(result.get(), &error);
    co_return succeeded("storing", error) && stored;
}

QCoro::Task<bool> SecretServiceVault::remove(QString phoneId) {
    QCoro::Task<bool> cleared = clear(std::move(phoneId));
    co_return co_await std::move(cleared);
}

QCoro::Task<bool> SecretServiceVault::removeAll() {
    QCoro::Task<bool> cleared = clear(std::nullopt);
    co_return co_await std::move(cleared);
}
