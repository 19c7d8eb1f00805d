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
// changes nothing until it is taken; destroying it untaken aborts its request.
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

    // Shared with the request, which may answer after this object is gone.
    using Result = SharedResult<std::shared_ptr<MediaPage>>;
    struct Early {
        std::optional<Media> last;
        PhoneClient::NextCursor listener;
    };

private:
    std::optional<Media> m_cursor;
    std::shared_ptr<Early> m_early = std::make_shared<Early>();
    TaskHandle m_handle;
    std::shared_ptr<Result> m_result;
};
