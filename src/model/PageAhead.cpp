#include "model/PageAhead.h"

#include "protocol/PhoneClient.h"

#include <QScopeGuard>

namespace {
// Holds only what outlives the listing: the client stays until its requests have answered.
QCoro::Task<void> fetch(PhoneClient* client, std::optional<Media> cursor, CancelToken cancel,
                        std::shared_ptr<SharedResult<MediaPage>> result) {
    std::exception_ptr error;
    try {
        MediaPage page = co_await client->page(std::move(cursor), std::move(cancel));
        result->succeed(std::move(page));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    result->fail(error);
}
} // namespace

PageAhead::PageAhead(PhoneClient& client, std::optional<Media> cursor)
    : m_cursor(std::move(cursor)), m_result(std::make_shared<SharedResult<MediaPage>>()) {
    fetch(&client, m_cursor, m_handle.token(), m_result);
}

PageAhead::~PageAhead() {
    m_handle.cancel();
}

bool PageAhead::follows(const std::optional<Media>& cursor) const {
    if (!cursor || !m_cursor)
        return !cursor && !m_cursor;
    return cursor->id == m_cursor->id && cursor->added == m_cursor->added;
}

QCoro::Task<MediaPage> PageAhead::page(CancelToken cancel) {
    const std::shared_ptr<SharedResult<MediaPage>> result = m_result;
    int hook = 0;
    if (cancel)
        hook = cancel->addHook([handle = m_handle] { handle.cancel(); });
    const auto unhook = qScopeGuard([&] {
        if (cancel)
            cancel->removeHook(hook);
    });
    co_return co_await result->wait();
}
