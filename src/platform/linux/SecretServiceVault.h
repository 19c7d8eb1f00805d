#pragma once

#include "platform/TokenVault.h"

#include <QPointer>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

typedef struct _GAsyncResult GAsyncResult;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;

// Tokens in the login keyring through the Secret Service (libsecret's asynchronous calls, whose
// replies the GLib main context delivers; Qt's event loop on Linux runs that context). First it
// opens a session with the service, which says whether there is one; without Qt's GLib event
// loop there is no vault. Items carry the schema "org.orrila.PhonePairing" with the attributes
// "phone-id" (in NFC) and "fingerprint".
class SecretServiceVault final : public TokenVault {
    Q_OBJECT

public:
    SecretServiceVault();
    ~SecretServiceVault() override;

    [[nodiscard]] bool available() const override { return m_available; }
    [[nodiscard]] QCoro::Task<std::optional<QString>> lookup(Key key) override;
    QCoro::Task<bool> store(Key key, QString token) override;
    QCoro::Task<bool> remove(QString phoneId) override;
    QCoro::Task<bool> removeAll() override;

private:
    // One asynchronous libsecret call: `begin` starts it with the vault's cancellable and the
    // callback; the awaiting coroutine resumes with its result (null when the vault went first,
    // or when there is no service and the call never started).
    using Begin =
        std::function<void(GCancellable*, void (*)(GObject*, GAsyncResult*, void*), void*)>;
    struct Call {
        Begin begin;
        bool needsService = true;
        GAsyncResult* result = nullptr;
        std::coroutine_handle<> waiter;
        bool ended = false;

        ~Call();
        void end(GAsyncResult* value);
    };
    struct Landing {
        QPointer<SecretServiceVault> vault;
        std::shared_ptr<Call> call;
    };
    class Turn;

    // Queued behind the calls asked before; resumes with the result.
    [[nodiscard]] Turn turn(Begin begin, bool needsService = true);
    void startNext();
    static void landed(GObject* source, GAsyncResult* result, void* data);
    QCoro::Task<void> openSession();
    // Drops the id's tokens, or every one without an id.
    QCoro::Task<bool> clear(std::optional<QString> phoneId);

    GCancellable* m_cancel;
    std::deque<std::shared_ptr<Call>> m_queue;
    std::shared_ptr<Call> m_running;
    bool m_available = false;
    bool m_answered = false;
    bool m_closing = false;
};
