#pragma once

// Every item the phone lists, page after page, straight through the client.

#include "protocol/PhoneClient.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <optional>

namespace bench {

inline QCoro::Task<QList<Media>> listAll(PhoneClient& client) {
    QList<Media> all;
    std::optional<Media> after;
    for (;;) {
        const MediaPage page = co_await client.page(after);
        all += page.items;
        if (!page.more || page.items.isEmpty())
            break;
        after = page.items.last();
    }
    co_return all;
}

} // namespace bench
