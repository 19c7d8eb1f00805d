#pragma once

#include "model/SharedResult.h"
#include "model/TaskHandle.h"
#include "protocol/Media.h"
#include "protocol/PhoneClient.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// The page after a cursor, asked for before the user asks for it: while someone pages through a
// long listing, the next request travels while the last page is merged and shown. The page
// changes nothing until it is taken; destroying it untaken aborts its request, and the one it
// asked for after itself (askNext).
class PageAhead {
public:
    PageAhead(PhoneClient& client, std::optional<Media> cursor);
    ~PageAhead();
    PageAhead(const PageAhead&) = delete;
    PageAhead& operator=(const PageAhead&) = delete;

    // Whether this is the page that follows `cursor`.
    [[nodiscard]] bool follows(const std::optional<Media>& cursor) const;
    // It failed before anybody waited for it: nobody was told, so it is asked for again.
    [[nodiscard]] bool failed() const { return m_result->failed(); }
    // The page, or its failure; taken once. Cancelling `cancel` aborts the request.
    QCoro::Task<MediaPage> page(CancelToken cancel);
    // `next` hears this page's last item once its reply is in, before it is decoded (see
    // PhoneClient::page); at once if it is in already. Not after this object is gone.
    void whenNextKnown(PhoneClient::NextCursor next);
    // Asks for the page after this one too, once this one's reply gives its cursor; that one asks
    // for nothing further. Each request needs the cursor the one before it brings, so a page is
    // on its way while the one before it is decoded and the one before that is listed.
    void askNext(PhoneClient& client);
    // The page askNext asked for, if it was asked for already.
    [[nodiscard]] std::unique_ptr<PageAhead> takeNext() { return std::move(m_next); }

    // Shared with the request, which may answer after this object is gone.
    using Result = SharedResult<std::shared_ptr<MediaPage>>;
    struct Early {
        std::optional<Media> last;
        PhoneClient::NextCursor listener;
        // This object's own, set by askNext; heard first, so the page after is there for
        // `listener` to take.
        PhoneClient::NextCursor next;
    };

private:
    std::optional<Media> m_cursor;
    std::shared_ptr<Early> m_early = std::make_shared<Early>();
    TaskHandle m_handle;
    std::shared_ptr<Result> m_result;
    std::unique_ptr<PageAhead> m_next;
};
