// Pairing, the phone identity memory (with the user's way to trust or forget an identity) and
// media paging.
#include "model/BrowserModel.h"

#include "model/PhoneIdentities.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"
#include "protocol/Text.h"

namespace {
const QString identityChanged =
    QStringLiteral("This phone\u2019s identity changed. Refusing the connection.");
} // namespace

void BrowserModel::pair(const QString& code) {
    if (!m_client || m_busy)
        return;
    const Phone& phone = m_client->phone();
    const auto remembered = PhoneIdentities::remembered(phone.id);
    if (remembered && !Text::equals(*remembered, phone.fingerprint) &&
        m_trustedFingerprint != phone.fingerprint) {
        setMessage(identityChanged);
        setRememberedIdentity(*remembered);
        return;
    }
    TaskScope scope = TaskScope::start(*this, m_selection, m_pageTask, &BrowserModel::setBusy);
    setMessage({});
    runPairing(code, std::move(scope), m_client);
}

void BrowserModel::trustNewIdentity(const QString& fingerprint) {
    // A confirmation that outlived its refusal, or that names another identity than the one now
    // advertised, trusts nothing.
    if (!m_client || m_rememberedIdentity.isEmpty() || fingerprint != m_client->phone().fingerprint)
        return;
    m_trustedFingerprint = fingerprint;
    setMessage({});
}

void BrowserModel::forgetSelectedPhone() {
    if (!m_selected)
        return;
    const Phone phone = *m_selected;
    PhoneIdentities::forget(phone.id);
    select(phone);
}

// The error path the pairing and page tasks share: only a task of the current selection reports
// and lets go of `busy`. The generation is asked again after `report`: a view may answer its
// signals by selecting another phone, and `busy` then belongs to that selection.
void BrowserModel::endPageTaskWithError(const std::exception_ptr& error, const TaskScope& scope) {
    if (!scope.isCurrent())
        return;
    report(error);
    if (scope.isCurrent())
        setBusy(false);
}

QCoro::Task<void> BrowserModel::runPairing(QString code, TaskScope scope, PhoneClient* client) {
    std::exception_ptr error;
    try {
        co_await client->pair(code, scope.token());
        if (!scope.resumed())
            co_return;
        PhoneIdentities::remember(client->phone().id, client->phone().fingerprint);
        setPaired(true);

        MediaPage page = co_await client->page(std::nullopt, scope.token());
        if (!scope.resumed())
            co_return;
        setItems(std::move(page.items));
        setMore(page.more);
        setMode(page.mode);
        if (scope.isCurrent())
            setBusy(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    endPageTaskWithError(error, scope);
}

void BrowserModel::refresh() {
    if (!m_client || !m_paired || m_busy)
        return;
    TaskScope scope = TaskScope::start(*this, m_selection, m_pageTask, &BrowserModel::setBusy);
    setMessage({});
    runPage(std::nullopt, true, std::move(scope), m_client);
}

void BrowserModel::loadPage() {
    if (!m_client || !m_paired || !m_more || m_busy)
        return;
    TaskScope scope = TaskScope::start(*this, m_selection, m_pageTask, &BrowserModel::setBusy);
    std::optional<Media> cursor;
    if (!m_items.isEmpty())
        cursor = m_items.last();
    runPage(cursor, false, std::move(scope), m_client);
}

QCoro::Task<void> BrowserModel::runPage(std::optional<Media> cursor, bool replace, TaskScope scope,
                                        PhoneClient* client) {
    std::exception_ptr error;
    try {
        MediaPage page = co_await client->page(cursor, scope.token());
        if (!scope.resumed())
            co_return;
        if (replace) {
            setItems(std::move(page.items));
        } else {
            // Only against what was listed before this page: duplicates within the page stay.
            QSet<qint64> listed;
            listed.reserve(m_items.size());
            for (const Media& media : std::as_const(m_items))
                listed.insert(media.id);
            QList<Media> added;
            for (const Media& media : std::as_const(page.items)) {
                if (!listed.contains(media.id))
                    added.append(media);
            }
            // Appended in place: a long listing is not copied for every page.
            if (!added.isEmpty()) {
                m_items.append(std::move(added));
                emit itemsChanged();
            }
        }
        setMore(page.more);
        setMode(page.mode);
        setBusy(false);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    endPageTaskWithError(error, scope);
}
