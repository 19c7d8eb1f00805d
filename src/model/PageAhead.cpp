/*
 * Starts the request for one page as soon as the object is built and leaves the outcome in a
 * shared result, from which page() later hands it out. The reply's last item comes sooner, through
 * a shared record of callbacks, and there starts the request for the page after or tells a
 * listener. Destruction clears those callbacks, then cancels the request.
 */
#include "model/PageAhead.h"

#include "protocol/PhoneClient.h"

#include <QScopeGuard>

namespace {
// Holds only what outlives the listing: the client stays until its requests have answered.
QCoro::Task<void> fetch(PhoneClient* client, std::optional<Media> cursor, CancelToken cancel,
                        std::shared_ptr<PageAhead::Result> result,
                        std::shared_ptr<PageAhead::Early> early) {
    std::exception_ptr error;
    try {
        auto heard = [early](const Media& last) {
            // Set before the callbacks run, so an askNext or whenNextKnown called from one of them
            // finds the cursor and acts at once. Each callback is moved out before its call and so
            // runs once at most.
            early->last = last;
            if (early->next)
                std::exchange(early->next, {})(last);
            if (early->listener)
                std::exchange(early->listener, {})(last);
        };
        MediaPage page = co_await client->page(std::move(cursor), std::move(cancel), heard);
        result->succeed(std::make_shared<MediaPage>(std::move(page)));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    result->fail(error);
}
} // namespace

PageAhead::PageAhead(PhoneClient& client, std::optional<Media> cursor)
    : m_cursor(std::move(cursor)), m_result(std::make_shared<Result>()) {
    fetch(&client, m_cursor, m_handle.token(), m_result, m_early);
}

PageAhead::~PageAhead() {
    // The request may still hold the record, and `next` captures this object, so both callbacks
    // must go before it does.
    m_early->listener = {};
    m_early->next = {};
    m_handle.cancel();
}

void PageAhead::askNext(PhoneClient& client) {
    if (m_next || m_early->next)
        return;
    if (m_early->last) {
        m_next = std::make_unique<PageAhead>(client, *m_early->last);
        return;
    }
    // Called only from this object's request, so the client and this object are both there.
    m_early->next = [this, &client](const Media& last) {
        m_next = std::make_unique<PageAhead>(client, last);
    };
}

void PageAhead::whenNextKnown(PhoneClient::NextCursor next) {
    if (m_early->last)
        next(*m_early->last);
    else
        m_early->listener = std::move(next);
}

bool PageAhead::follows(const std::optional<Media>& cursor) const {
    // Two absent cursors match; one absent and one present do not.
    if (!cursor || !m_cursor)
        return !cursor && !m_cursor;
    return cursor->id == m_cursor->id && cursor->added == m_cursor->added;
}

QCoro::Task<MediaPage> PageAhead::page(CancelToken cancel) {
    // Held by the coroutine itself: no member is read after the wait, so this object may go while
    // a caller still waits.
    const std::shared_ptr<Result> result = m_result;
    int hook = 0;
    if (cancel)
        hook = cancel->addHook([handle = m_handle] { handle.cancel(); });
    const auto unhook = qScopeGuard([&] {
        if (cancel)
            cancel->removeHook(hook);
    });
    // Taken once: moved out, so its items reach the listing unshared and are moved, not copied.
    const std::shared_ptr<MediaPage> page = co_await result->wait();
    co_return std::move(*page);
}
