// Thumbnails: the bounded cache, failures that stay silent and the one that unpairs.
#include "support/ModelFixture.h"

#include "ui/MediaListModel.h"

#include <QBuffer>

namespace {
// Both ends are included, so numbered(1, 140) holds 140 items and the item with id n sits at index
// n - 1. The tests rely on that offset: phone.media[0] goes with thumbnailPath(1). A `from` above
// `to` gives an empty list.
QList<Media> numbered(qint64 from, qint64 to) {
    QList<Media> items;
    for (qint64 id = from; id <= to; ++id)
        items.append(FakePhone::item(id));
    return items;
}

// Replies, holds and counts on the fake phone are all keyed by this path, so one spelling serves
// them all.
QString thumbnailPath(qint64 id) {
    return QStringLiteral("/v1/media/%1/thumbnail").arg(id);
}
} // namespace

// Each test starts with a model already paired with a phone of its own, so request counts begin
// afresh and no test sees another's cache.
class ThumbnailTest : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        // The eviction test walks ids 1 to 129 and so needs index 128 to exist; 140 leaves some to
        // spare.
        phone.media = numbered(1, 140);
        // A fatal failure here makes gtest skip the test's body, so no test runs against an
        // unpaired model.
        ASSERT_TRUE(pairWith(phone));
    }
    FakePhone phone;
};

TEST_F(ThumbnailTest, CachedThumbnailMakesNoRequest) {
    const auto first = await(model->thumbnails()->thumbnail(phone.media[0]));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), QSize(8, 8));
    const auto second = await(model->thumbnails()->thumbnail(phone.media[0]));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    // Equal images could also come from two requests; the count of one is what shows that the
    // second answer came from the cache.
    EXPECT_EQ(phone.count(thumbnailPath(1)), 1);
}

// What the views read without waiting: only what is cached, and nothing of another selection.
TEST_F(ThumbnailTest, CachedLookUpNeverAsksThePhone) {
    // A miss is a null image, and the count after it shows that looking did not start a request.
    EXPECT_TRUE(model->thumbnails()->cached(1).isNull());
    EXPECT_EQ(phone.count(thumbnailPath(1)), 0);
    const auto image = await(model->thumbnails()->thumbnail(phone.media[0]));
    ASSERT_TRUE(image);
    EXPECT_EQ(model->thumbnails()->cached(1), *image);
    EXPECT_TRUE(model->thumbnails()->cached(2).isNull());

    // Selecting the same phone again is still a new selection: id 1 was cached a moment ago and is
    // now a miss, while the counts stay at 1 and 0.
    model->select(phone.phone());
    EXPECT_TRUE(model->thumbnails()->cached(1).isNull());
    EXPECT_EQ(phone.count(thumbnailPath(1)), 1);
    EXPECT_EQ(phone.count(thumbnailPath(2)), 0);
}

// Tiles that grow get thumbnails decoded for their new size, not the smaller ones cached; smaller
// tiles keep the larger ones, and so does the phone's whole image, which no request enlarges.
TEST_F(ThumbnailTest, ACachedThumbnailServesTilesNoLargerThanItWasDecodedFor) {
    QByteArray large;
    {
        // The picture is larger than both tile sizes used below, 150 and 180, so the size of each
        // decoded image tells which tile size it was decoded for.
        QImage picture(400, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QBuffer buffer(&large);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    phone.replyWith(thumbnailPath(1), TestResponse{200, large});
    Thumbnails* thumbnails = model->thumbnails();
    model->session()->setTilePoints(150);
    const auto small = await(thumbnails->thumbnail(phone.media[0]));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(150, 150));
    // Id 2 has no reply of its own set, so it gets the phone's usual small image, which stands for
    // a picture already held whole.
    ASSERT_TRUE(await(thumbnails->thumbnail(phone.media[1])));
    const QSize whole = thumbnails->cached(2).size();

    model->session()->setTilePoints(180);
    // 150 does not cover 180, so id 1 misses, while id 2 has nothing larger to offer and still
    // hits. The request count stays at 1 because the look-up alone fetches nothing.
    EXPECT_TRUE(thumbnails->cached(1).isNull());
    EXPECT_EQ(thumbnails->cached(2).size(), whole);
    EXPECT_EQ(phone.count(thumbnailPath(1)), 1);
    const auto sharp = await(thumbnails->thumbnail(phone.media[0]));
    ASSERT_TRUE(sharp);
    EXPECT_EQ(sharp->size(), QSize(180, 180));
    EXPECT_EQ(phone.count(thumbnailPath(1)), 2);

    // Back at 150 the image decoded for 180 still serves, so the last await adds no request: two
    // for id 1 in all, one for id 2.
    model->session()->setTilePoints(150);
    EXPECT_EQ(thumbnails->cached(1).size(), QSize(180, 180));
    ASSERT_TRUE(await(thumbnails->thumbnail(phone.media[0])));
    EXPECT_EQ(phone.count(thumbnailPath(1)), 2);
    EXPECT_EQ(phone.count(thumbnailPath(2)), 1);
}

// One more thumbnail than the limit of 128 is fetched. The common path prefix totals the requests
// of all ids: 129 after the first pass, and at least 130 after the second if even one was evicted.
// How many more depends on the eviction order, so only the lower bound is checked.
TEST_F(ThumbnailTest, CostLimitEvictsEarlierThumbnails) {
    for (qint64 id = 1; id <= 129; ++id)
        ASSERT_TRUE(await(model->thumbnails()->thumbnail(phone.media[id - 1])));
    ASSERT_EQ(phone.count(QStringLiteral("/v1/media/")), 129);

    // At most 128 stay; whichever went, asking for all of them again misses at least once.
    for (qint64 id = 1; id <= 129; ++id)
        ASSERT_TRUE(await(model->thumbnails()->thumbnail(phone.media[id - 1])));
    EXPECT_GT(phone.count(QStringLiteral("/v1/media/")), 129);
}

TEST_F(ThumbnailTest, FailuresOtherThan401ChangeNothing) {
    phone.replyWith(thumbnailPath(2), FakePhone::error(404, QStringLiteral("Not found.")));
    phone.replyWith(thumbnailPath(3), TestResponse{200, "not an image", {}});
    // The spies are made after SetUp has paired, so the signals of pairing and of the first
    // listing are not counted.
    QSignalSpy message(model->session(), &PhoneSession::messageChanged);
    QSignalSpy paired(model->session(), &PhoneSession::pairedChanged);
    QSignalSpy items(model->media(), &MediaListing::itemsChanged);
    EXPECT_FALSE(await(model->thumbnails()->thumbnail(phone.media[1])));
    EXPECT_FALSE(await(model->thumbnails()->thumbnail(phone.media[2])));
    // Counts cannot be negative, so a sum of zero means that each of the three signals stayed
    // silent.
    EXPECT_EQ(message.count() + paired.count() + items.count(), 0);

    // Nothing remembers the failure: the next call asks again.
    phone.clearOverrides();
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[1])));
    EXPECT_EQ(phone.count(thumbnailPath(2)), 2);
}

TEST_F(ThumbnailTest, UnauthorizedUnpairs) {
    // The model still holds the token it got while pairing, so its next request no longer matches
    // and is refused.
    phone.token = QStringLiteral("another");
    EXPECT_FALSE(await(model->thumbnails()->thumbnail(phone.media[0])));
    EXPECT_FALSE(model->session()->paired());
    EXPECT_TRUE(model->media()->items().isEmpty());
    EXPECT_EQ(model->session()->message(), "Pairing expired. Pair again.");
}

TEST_F(ThumbnailTest, LateThumbnailOfAnOldSelectionIsDropped) {
    phone.hold(thumbnailPath(1));
    auto late = model->thumbnails()->thumbnail(phone.media[0]);
    // The request must have reached the phone before the selection changes; otherwise the test
    // could pass without any late reply to drop.
    ASSERT_TRUE(phone.waitForHeld());
    model->select(phone.phone());
    phone.release();
    QSignalSpy message(model->session(), &PhoneSession::messageChanged);
    EXPECT_FALSE(await(std::move(late)));
    EXPECT_EQ(message.count(), 0);

    ASSERT_TRUE(pairWith(phone));
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[0])));
    // The second request shows that the dropped image was not cached under the new selection
    // either.
    EXPECT_EQ(phone.count(thumbnailPath(1)), 2);
}

TEST_F(ThumbnailTest, CancelledFetchIsNeitherReturnedNorCached) {
    phone.hold(thumbnailPath(1));
    const CancelToken tile = makeCancelToken();
    auto fetch = model->thumbnails()->thumbnail(phone.media[0], tile);
    ASSERT_TRUE(phone.waitForHeld());
    tile->cancel();
    // The reply is still held at this point, so the fetch has to end through the cancel and not
    // through an answer.
    EXPECT_FALSE(await(std::move(fetch)));
    phone.release();
    EXPECT_TRUE(model->session()->paired());
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[0])));
    EXPECT_EQ(phone.count(thumbnailPath(1)), 2);
}

TEST_F(ThumbnailTest, ThumbnailAskedAheadIsFetchedOnceForTheTileToo) {
    phone.hold(thumbnailPath(1));
    model->thumbnails()->fetchAhead({phone.media[0], phone.media[1]});
    ASSERT_TRUE(phone.waitForHeld());
    // The request made ahead is still held, so this call finds it under way. The final count of 1
    // shows that it joined that request instead of sending another.
    auto tile = model->thumbnails()->thumbnail(phone.media[0]);
    phone.release();
    const auto image = await(std::move(tile));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(8, 8));
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[1])));
    // Asked ahead again: both are cached.
    model->thumbnails()->fetchAhead({phone.media[0], phone.media[1]});
    // A request that should not happen cannot be waited for; the pause gives a wrong one time to
    // reach the phone before the counts are read.
    QTest::qWait(50);
    EXPECT_EQ(phone.count(thumbnailPath(1)), 1);
    EXPECT_EQ(phone.count(thumbnailPath(2)), 1);
}

TEST_F(ThumbnailTest, ThumbnailAskedAheadOfAnOldSelectionIsDropped) {
    phone.hold(thumbnailPath(1));
    model->thumbnails()->fetchAhead({phone.media[0]});
    ASSERT_TRUE(phone.waitForHeld());
    // The tile waits on the request made ahead, so changing the selection has to end both with
    // nothing.
    auto tile = model->thumbnails()->thumbnail(phone.media[0]);
    model->select(phone.phone());
    phone.release();
    EXPECT_FALSE(await(std::move(tile)));
    ASSERT_TRUE(pairWith(phone));
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[0])));
    EXPECT_EQ(phone.count(thumbnailPath(1)), 2);
}

// The grid's rows ask for the thumbnails of a new listing's first screen before any tile does.
TEST_F(ThumbnailTest, GridRowsAskForTheFirstScreenOfANewListing) {
    MediaListModel rows;
    rows.setFirstScreen(2);
    rows.setBrowserModel(model.get());
    ASSERT_TRUE(waitUntil([&] { return phone.count(QStringLiteral("/v1/media/")) == 2; }));
    EXPECT_EQ(phone.count(thumbnailPath(1)), 1);
    EXPECT_EQ(phone.count(thumbnailPath(2)), 1);

    // A new selection's listing asks again; a tile then waits for the same request.
    model->select(phone.phone());
    ASSERT_TRUE(pairWith(phone));
    ASSERT_EQ(rows.count(), 3);
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[0])));
    EXPECT_TRUE(await(model->thumbnails()->thumbnail(phone.media[2])));
    QTest::qWait(50);
    // Ids 1 and 2 were asked for once per listing and the tile for id 1 added none. Id 3 lies
    // beyond the first screen of two, so its single request is the tile's own.
    EXPECT_EQ(phone.count(thumbnailPath(1)), 2);
    EXPECT_EQ(phone.count(thumbnailPath(2)), 2);
    EXPECT_EQ(phone.count(thumbnailPath(3)), 1);
}

TEST(ThumbnailWithoutPhone, NothingAtOnce) {
    auto backend = std::make_unique<FakeDiscoveryBackend>();
    QTemporaryDir downloads;
    BrowserModel model(std::make_unique<OriginalStore>(downloads.path()),
                       std::make_unique<PhoneDiscovery>(std::move(backend)),
                       std::make_unique<FakeFileManager>(), std::make_unique<FakeClipboard>());
    auto task = model.thumbnails()->thumbnail(FakePhone::item(1));
    // Checked before awaiting: with no phone selected the task is finished when it is returned,
    // without a turn of the event loop.
    EXPECT_TRUE(task.isReady());
    EXPECT_FALSE(await(std::move(task)));
}
