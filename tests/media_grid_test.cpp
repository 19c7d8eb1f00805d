#include "model/BatchDownload.h"
#include "model/MediaSelection.h"
#include "support/GridHarness.h"
#include "ui/MediaListModel.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

namespace {

// A QML Image also has 0 for no source and 2 for loading, so a picture has settled only when it
// reads 1 or 3.
constexpr int imageReady = 1; // Image.Ready
constexpr int imageError = 3; // Image.Error

// The duration is in milliseconds: 61000 is expected on the tile as 1:01.
Media video(qint64 id, qint64 duration) {
    Media media = FakePhone::item(id, 5000, QStringLiteral("DCIM/Camera/VID_%1.mp4").arg(id));
    media.mime = QStringLiteral("video/mp4");
    media.duration = duration;
    return media;
}

// Has the same duration as the first video in the tile test but keeps the photo's type, so a badge
// chosen by duration instead of by type would be caught.
Media photoWithDuration(qint64 id) {
    Media media = FakePhone::item(id);
    media.duration = 61000; // a photo's duration is never shown
    return media;
}

// Items 1 to `count`, in the order the phone lists them.
QList<Media> numbered(int count) {
    QList<Media> media;
    for (int id = 1; id <= count; ++id)
        media.append(FakePhone::item(id));
    return media;
}

// A part that was not found gives an empty text, so the comparison fails with a message instead of
// crashing the whole run.
QString text(QQuickItem* item) {
    return item ? item->property("text").toString() : QString();
}

} // namespace

class MediaGridTest : public GridFixture {
protected:
    // Pairs with the phone, its items on one page, and shows the grid; true once every tile is.
    bool showListed(FakePhone& phone) {
        phone.pageSize = int(phone.media.size()) + 1;
        return pairWith(phone) && showGrid() &&
               waitUntil([&] { return tiles().size() == phone.media.size(); });
    }
    [[nodiscard]] bool marked(qint64 id) const {
        QQuickItem* tile = tileFor(id);
        return tile && shown(part(tile, "cachedMark"));
    }
};

TEST_F(MediaGridTest, TilesShowThumbnailsBadgesAndNames) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), video(2, 61000), photoWithDuration(3), video(4, 3725000),
                   FakePhone::item(5)};
    phone.pageSize = 10;
    phone.replyWith(QStringLiteral("/v1/media/5/thumbnail"),
                    FakePhone::error(404, QStringLiteral("No thumbnail.")));
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());

    ASSERT_TRUE(waitUntil([&] {
        const auto built = tiles();
        return built.size() == 5 && std::all_of(built.cbegin(), built.cend(), [](QQuickItem* t) {
                   return pictureStatus(t) == imageReady || pictureStatus(t) == imageError;
               });
    }));
    const QList<QQuickItem*> built = tiles();
    // In the order of the listing, five across at this width.
    for (int i = 0; i < built.size(); ++i)
        EXPECT_EQ(built[i]->property("media").value<Media>().id, phone.media[i].id);
    EXPECT_EQ(top(built[0]), top(built[4]));

    for (QQuickItem* tile : built) {
        const Media media = tile->property("media").value<Media>();
        const bool hasImage = media.id != 5;
        EXPECT_EQ(pictureStatus(tile), hasImage ? imageReady : imageError) << media.id;
        EXPECT_EQ(shown(part(tile, "picture")), hasImage) << media.id;
        EXPECT_EQ(shown(part(tile, "placeholderSymbol")), !hasImage) << media.id;
        EXPECT_FALSE(shown(part(tile, "thumbnailSpinner"))) << media.id;
        EXPECT_EQ(shown(part(tile, "videoBadge")), media.isVideo()) << media.id;
        // The caption is the file name, cut in its middle; the whole path is in the tooltip and
        // in what a screen reader says after the name.
        QQuickItem* caption = part(tile, "nameLine");
        EXPECT_EQ(text(caption), media.fileName());
        EXPECT_EQ(caption->property("elide").toInt(), int(Qt::ElideMiddle));
        EXPECT_EQ(tile->property("tooltip").toString(), TileRules::tooltip(media.name, media.size));
        QAccessibleInterface* button =
            QAccessible::queryAccessibleInterface(part(tile, "dragView"));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->text(QAccessible::Name).startsWith(media.fileName()));
        EXPECT_TRUE(button->text(QAccessible::Description)
                        .endsWith(TileRules::details(media.name, media.size)))
            << button->text(QAccessible::Description).toStdString();
        // The square fills the column; the name sits 6 points below it.
        QQuickItem* square = part(tile, "square");
        EXPECT_DOUBLE_EQ(square->width(), square->height());
        EXPECT_GE(square->width(), 132.0);
        EXPECT_LE(square->width(), 180.0);
    }
    EXPECT_EQ(text(part(tileFor(2), "duration")), QStringLiteral("1:01"));
    EXPECT_EQ(text(part(tileFor(4), "duration")), QStringLiteral("62:05"));
    // One request per tile; the failed one is not retried while the tile stays.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/1/thumbnail")), 1);
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/5/thumbnail")), 1);
}

TEST_F(MediaGridTest, ColumnsAdaptToTheWidth) {
    FakePhone phone;
    for (int id = 1; id <= 12; ++id)
        phone.media.append(FakePhone::item(id));
    phone.pageSize = 20;
    ASSERT_TRUE(pairWith(phone));
    // 400 points: 360 inside the padding, two columns of 174 with 12 between.
    ASSERT_TRUE(showGrid(400, 900));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() >= 4; }));
    QList<QQuickItem*> built = tiles();
    EXPECT_DOUBLE_EQ(part(built[0], "square")->width(), 174.0);
    const auto left = [](QQuickItem* tile) { return tile->mapToScene(QPointF(0, 0)).x(); };
    EXPECT_DOUBLE_EQ(left(built[0]), 20.0);
    EXPECT_DOUBLE_EQ(left(built[1]), 20.0 + 174 + 12);
    EXPECT_GT(top(built[2]), top(built[0]));

    // 440 points: two columns would be 194 wide, so they stay at 180 and the pair is centred.
    window->setWidth(440);
    ASSERT_TRUE(waitUntil([&] { return part(tiles()[0], "square")->width() == 180.0; }));
    built = tiles();
    EXPECT_DOUBLE_EQ(left(built[0]), 20.0 + (400 - 372) / 2.0);
    EXPECT_DOUBLE_EQ(left(built[1]), left(built[0]) + 180 + 12);
    EXPECT_GT(top(built[2]), top(built[0]));

    // 880 points: five columns of 158.4 are 158, whole pixels, centred in what is left; the
    // thumbnails are decoded for that size, so they are drawn unscaled.
    window->setWidth(880);
    ASSERT_TRUE(waitUntil([&] { return grid->property("columns").toInt() == 5; }));
    ASSERT_TRUE(waitUntil([&] {
        const QList<QQuickItem*> now = tiles();
        return now.size() >= 6 && part(now[0], "square")->width() == 158.0;
    }));
    built = tiles();
    EXPECT_DOUBLE_EQ(left(built[0]), 20.0 + (840 - 5 * 158 - 4 * 12) / 2.0);
    EXPECT_DOUBLE_EQ(left(built[4]), left(built[0]) + 4 * (158 + 12));
    EXPECT_EQ(model->session()->client()->thumbnailSide(), 158);

    // 1000 points: six columns of 150.
    window->setWidth(1000);
    ASSERT_TRUE(waitUntil([&] { return grid->property("columns").toInt() == 6; }));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() >= 7; }));
    built = tiles();
    EXPECT_DOUBLE_EQ(part(built[0], "square")->width(), 150.0);
    EXPECT_DOUBLE_EQ(left(built[0]), 20.0);
    EXPECT_DOUBLE_EQ(left(built[5]), 20.0 + 5 * (150 + 12));
    EXPECT_EQ(model->session()->client()->thumbnailSide(), 150);
    EXPECT_EQ(top(built[5]), top(built[0]));
    EXPECT_GT(top(built[6]), top(built[0]));
}

TEST_F(MediaGridTest, FilterShowsPhotosOrVideos) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), video(2, 5000), FakePhone::item(3), video(4, 9000)};
    phone.pageSize = 10;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 4; }));

    // Reads the tiles afresh on each poll. The waits compare ids and not counts, because both
    // filters leave two tiles and a stale view would pass a count.
    const auto ids = [&] {
        QList<qint64> result;
        for (QQuickItem* tile : tiles())
            result.append(tile->property("media").value<Media>().id);
        return result;
    };
    // Filter 2 leaves the videos, 1 the photos and 0 everything. Going from 2 straight to 1
    // replaces every tile at once.
    setFilter(2);
    ASSERT_TRUE(waitUntil([&] { return ids() == QList<qint64>{2, 4}; }));
    setFilter(1);
    ASSERT_TRUE(waitUntil([&] { return ids() == QList<qint64>{1, 3}; }));
    setFilter(0);
    ASSERT_TRUE(waitUntil([&] { return ids() == QList<qint64>{1, 2, 3, 4}; }));
}

TEST_F(MediaGridTest, VideosFilterOverPhotosOnlyShowsNothingBelow) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    phone.pageSize = 10;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    setFilter(2);
    ASSERT_TRUE(waitUntil([&] { return tiles().isEmpty(); }));
    QTest::qWait(50); // let the footer settle; nothing is expected to change
    // Both photos fit in one page, so there is nothing older to load. The listing itself is not
    // empty, only the filtered view is, so the text about photo access must stay hidden too.
    EXPECT_FALSE(shown(footerPart("loadOlder")));
    EXPECT_FALSE(shown(footerPart("noMedia")));
}

TEST_F(MediaGridTest, DownloadStateMarks) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    phone.pageSize = 10;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 2; }));
    QQuickItem* tile = tileFor(1);
    EXPECT_FALSE(shown(part(tile, "downloadSpinner")));
    EXPECT_FALSE(shown(part(tile, "cachedMark")));

    phone.hold(QStringLiteral("/v1/media/1/original"));
    model->originals()->prepare(phone.media[0]);
    ASSERT_TRUE(phone.waitForHeld());
    ASSERT_TRUE(waitUntil([&] { return shown(part(tile, "downloadSpinner")); }));
    EXPECT_FALSE(shown(part(tile, "cachedMark")));
    EXPECT_FALSE(shown(part(tileFor(2), "downloadSpinner")));

    phone.release();
    ASSERT_TRUE(waitUntil([&] { return shown(part(tile, "cachedMark")); }));
    EXPECT_FALSE(shown(part(tile, "downloadSpinner")));
    EXPECT_FALSE(shown(part(tileFor(2), "cachedMark")));

    // A second fetch after the file vanished: only the spinner, the store knowing the file gone.
    QFile::remove(model->originals()->savedFile(1).value_or(QUrl()).toLocalFile());
    QFile::remove(folder() + QStringLiteral("/.orrila-index.json"));
    phone.hold(QStringLiteral("/v1/media/1/original"));
    model->originals()->prepare(phone.media[0]);
    ASSERT_TRUE(phone.waitForHeld());
    ASSERT_TRUE(waitUntil([&] { return shown(part(tile, "downloadSpinner")); }));
    EXPECT_FALSE(model->originals()->isSaved(1));
    EXPECT_FALSE(shown(part(tile, "cachedMark")));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->downloading().isEmpty(); }));
}

// A tile's check mark is the store's word on its original: the index and the file. It goes with
// the file, one deleted or the whole folder, and comes back when the file does.
TEST_F(MediaGridTest, CheckMarksFollowTheFilesOnDisk) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3)};
    ASSERT_TRUE(showListed(phone));
    for (const Media& media : {phone.media[0], phone.media[1]})
        model->originals()->prepare(media);
    ASSERT_TRUE(waitUntil([&] { return marked(1) && marked(2); }));
    const QString first = model->originals()->savedFile(1).value_or(QUrl()).toLocalFile();
    const QString kept = first + QStringLiteral(".kept");

    ASSERT_TRUE(QFile::rename(first, kept));
    ASSERT_TRUE(waitUntil([&] { return !marked(1); }));
    EXPECT_TRUE(marked(2));
    ASSERT_TRUE(QFile::rename(kept, first));
    ASSERT_TRUE(waitUntil([&] { return marked(1); }));

    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return !marked(1) && !marked(2); }));
    EXPECT_FALSE(marked(3));
    // Downloaded again, the folder made anew is followed as the first was.
    model->originals()->prepare(phone.media[1]);
    ASSERT_TRUE(waitUntil([&] { return marked(2); }));
    ASSERT_TRUE(QFile::remove(model->originals()->savedFile(2).value_or(QUrl()).toLocalFile()));
    ASSERT_TRUE(waitUntil([&] { return !marked(2); }));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/2/original")), 2);
}

// A folder moved with its parent tells its watch nothing: a refresh looks at the marks again, and
// so does the window's return.
TEST_F(MediaGridTest, ARefreshAndTheWindowsReturnLookAtTheMarksAgain) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2)};
    ASSERT_TRUE(showListed(phone));
    model->originals()->prepare(phone.media[0]);
    ASSERT_TRUE(waitUntil([&] { return marked(1); }));
    const QString parent = m_downloads.path();
    const QString moved = parent + QStringLiteral("-moved");

    ASSERT_TRUE(QDir().rename(parent, moved));
    model->media()->refresh();
    const bool unmarked = waitUntil([&] { return !marked(1); });
    ASSERT_TRUE(QDir().rename(moved, parent));
    ASSERT_TRUE(unmarked);
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged",
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    ASSERT_TRUE(waitUntil([&] { return marked(1); }));
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/1/original")), 1);
}

// A download that fails leaves no mark, though the item was saved once and its entry is still in
// the index.
TEST_F(MediaGridTest, AFailedDownloadLeavesNoMark) {
    FakePhone phone;
    phone.media = {FakePhone::item(1, 50000), FakePhone::item(2, 50000)};
    ASSERT_TRUE(showListed(phone));
    for (const Media& media : phone.media)
        model->originals()->prepare(media);
    ASSERT_TRUE(waitUntil([&] { return marked(1) && marked(2); }));

    // Item 2's file goes and the phone then stops halfway through it.
    TestResponse cut(200, FakePhone::originalBytes(phone.media[1]));
    cut.truncateBy = 20000;
    phone.replyWith(QStringLiteral("/v1/media/2/original"), cut);
    ASSERT_TRUE(QFile::remove(model->originals()->savedFile(2).value_or(QUrl()).toLocalFile()));
    EXPECT_ANY_THROW(await(model->originals()->localFile(phone.media[1])));
    EXPECT_FALSE(marked(2));
    EXPECT_FALSE(model->originals()->isSaved(2));

    // Item 1's folder goes and a file takes its place: nothing can be written any more.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    QFile blocker(folder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    EXPECT_THROW(await(model->originals()->localFile(phone.media[0])), FileError);
    EXPECT_FALSE(marked(1));
    EXPECT_FALSE(model->originals()->isSaved(1));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/1/original")), 1);
}

// After a restart the saved originals show their marks as soon as the grid lists them: from the
// index and the disk, without a press and without asking the phone.
TEST_F(MediaGridTest, MarksOfAnEarlierRunShowWithoutARequest) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3),
                   FakePhone::item(4), FakePhone::item(5), FakePhone::item(6)};
    ASSERT_TRUE(showListed(phone));
    for (qint64 id : {1, 3, 5})
        model->originals()->prepare(phone.media[id - 1]);
    ASSERT_TRUE(waitUntil([&] { return marked(1) && marked(3) && marked(5); }));

    // The views go before their model, as at the end of a run.
    window.reset();
    engine.reset();
    makeModel();
    ASSERT_TRUE(showListed(phone));
    for (qint64 id = 1; id <= 6; ++id)
        EXPECT_EQ(marked(id), id % 2 == 1) << id;
    for (qint64 id = 1; id <= 6; ++id)
        EXPECT_EQ(phone.count(QStringLiteral("/v1/media/%1/original").arg(id)), id % 2) << id;
}

// A screen reader hears a download end saved, in the tile's words, and a batch once, when it ends.
TEST_F(MediaGridTest, SavedOriginalsAreSaid) {
    FakePhone phone;
    phone.media = {FakePhone::item(1), FakePhone::item(2), FakePhone::item(3)};
    phone.pageSize = 10;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 3; }));
    auto* announcement = grid->findChild<QQuickItem*>(QStringLiteral("savedAnnouncement"));
    ASSERT_NE(announcement, nullptr);
    QSignalSpy said(announcement, SIGNAL(said(QString)));

    model->originals()->prepare(phone.media[0]);
    ASSERT_TRUE(waitUntil([&] { return said.count() == 1; }));
    EXPECT_EQ(said.at(0).at(0).toString(),
              phone.media[0].fileName() + QStringLiteral(", saved to Downloads/Orrila"));

    model->selection()->toggle(2);
    model->selection()->toggle(3);
    ASSERT_EQ(model->batch()->downloadSelection(), 2);
    ASSERT_TRUE(waitUntil([&] { return !model->batch()->running() && said.count() == 2; }));
    EXPECT_EQ(said.at(1).at(0).toString(), QStringLiteral("2 originals saved"));
}

TEST_F(MediaGridTest, EndOfListRow) {
    FakePhone phone;
    for (int id = 1; id <= 5; ++id)
        phone.media.append(FakePhone::item(id));
    // Five items in pages of three: the first page says there is more, the second brings the last
    // two.
    phone.pageSize = 3;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 3; }));

    QQuickItem* loadOlder = footerPart("loadOlder");
    ASSERT_TRUE(waitUntil([&] { return shown(loadOlder); }));
    EXPECT_EQ(text(loadOlder), QStringLiteral("Load older"));
    EXPECT_TRUE(loadOlder->isEnabled());
    EXPECT_FALSE(shown(footerPart("noMedia")));

    // The question mark limits the hold to listing requests. Thumbnail and original paths go on
    // with a slash and are still answered.
    phone.hold(QStringLiteral("/v1/media?"));
    // A real click at the middle of the button, in window coordinates, so it also fails if
    // something covers the button or it takes no input.
    QTest::mouseClick(
        window.get(), Qt::LeftButton, {},
        loadOlder->mapToScene(QPointF(loadOlder->width() / 2, loadOlder->height() / 2)).toPoint());
    ASSERT_TRUE(phone.waitForHeld());
    ASSERT_TRUE(waitUntil([&] { return text(loadOlder) == QStringLiteral("Loading\u2026"); }));
    // Disabled while the page is on its way, so a second click cannot ask for it again.
    EXPECT_FALSE(loadOlder->isEnabled());
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 5; }));
    // The last page said there is no more.
    ASSERT_TRUE(waitUntil([&] { return !shown(loadOlder); }));
    EXPECT_FALSE(shown(footerPart("noMedia")));
}

TEST_F(MediaGridTest, NoMediaText) {
    FakePhone phone;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    QQuickItem* noMedia = footerPart("noMedia");
    ASSERT_TRUE(waitUntil([&] { return shown(noMedia); }));
    EXPECT_EQ(text(noMedia),
              QStringLiteral("No accessible photos or videos. Check photo access on your phone."));
    EXPECT_FALSE(shown(footerPart("loadOlder")));

    // While a refresh runs the text gives way.
    phone.media = {FakePhone::item(1)};
    // With the listing held, the grid is still empty, so the text can only disappear because of
    // the running refresh and not because an item arrived.
    phone.hold(QStringLiteral("/v1/media?"));
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !shown(noMedia); }));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 1; }));
    EXPECT_FALSE(shown(noMedia));
}

TEST_F(MediaGridTest, NewPhoneWithTheSameIdsRestartsEveryTile) {
    FakePhone first;
    FakePhone second(true);
    // Both phones list ids 1 and 2. A tile that went by the id alone would keep the picture of the
    // first phone.
    first.media = {FakePhone::item(1), FakePhone::item(2)};
    second.media = first.media;
    first.pageSize = second.pageSize = 10;
    ASSERT_TRUE(pairWith(first, QStringLiteral("first")));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] {
        const auto built = tiles();
        return built.size() == 2 && pictureStatus(built[0]) == imageReady &&
               pictureStatus(built[1]) == imageReady;
    }));

    // The trailing slash lets the listing through and holds only what lies below it, so the new
    // tiles exist while both thumbnails wait.
    second.hold(QStringLiteral("/v1/media/"));
    ASSERT_TRUE(pairWith(second, QStringLiteral("second")));
    // Two held requests mean that both tiles have asked the second phone; only then are they
    // inspected.
    ASSERT_TRUE(second.waitForHeld(2));
    const QList<QQuickItem*> built = tiles();
    ASSERT_EQ(built.size(), 2);
    for (QQuickItem* tile : built) {
        // A new tile: spinner (once the thumbnail is slow), no image of the other phone.
        EXPECT_TRUE(tile->property("identity").toString().startsWith(QStringLiteral("second-")));
        // The spinner comes with a delay, hence a wait. The picture must not be ready at any time
        // before the release.
        EXPECT_TRUE(waitUntil([&] { return shown(part(tile, "thumbnailSpinner")); }));
        EXPECT_NE(pictureStatus(tile), imageReady);
    }
    second.release();
    ASSERT_TRUE(waitUntil([&] {
        const auto now = tiles();
        return now.size() == 2 && pictureStatus(now[0]) == imageReady &&
               pictureStatus(now[1]) == imageReady;
    }));
    // One request for each tile: starting over for the new phone must not ask twice.
    EXPECT_EQ(second.count(QStringLiteral("/v1/media/1/thumbnail")), 1);
    EXPECT_EQ(second.count(QStringLiteral("/v1/media/2/thumbnail")), 1);
}

TEST_F(MediaGridTest, TileLeavingTheViewCancelsItsThumbnailAndAsksAgainOnReturn) {
    FakePhone phone;
    for (int id = 1; id <= 90; ++id)
        phone.media.append(FakePhone::item(id));
    phone.pageSize = 100;
    ASSERT_TRUE(pairWith(phone));
    // Held before the grid is shown, because the first tile asks as soon as it is built.
    phone.hold(QStringLiteral("/v1/media/1/thumbnail"));
    ASSERT_TRUE(showGrid(760, 300));
    ASSERT_TRUE(phone.waitForHeld());
    ASSERT_TRUE(waitUntil([&] { return tileFor(1) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return shown(part(tileFor(1), "thumbnailSpinner")); }));

    // Far down: the first tiles are destroyed and their requests cancelled: the held request's
    // connection is dropped by the client. The late answer goes nowhere.
    auto* view = grid->property("view").value<QQuickItem*>();
    // The view is 300 high, so this offset puts the end of the content at its lower edge, where
    // item 90 is.
    view->setProperty("contentY", view->property("contentHeight").toDouble() - 300);
    ASSERT_TRUE(waitUntil([&] { return tileFor(1) == nullptr && tileFor(90) != nullptr; }));
    // The cancel has to be seen before the release. If the answer went out earlier, it could still
    // arrive and be kept, and the count of two below would not hold.
    ASSERT_TRUE(waitUntil([&] { return phone.server().pendingRequests() == 0; }));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return pictureStatus(tileFor(90)) == imageReady; }));

    // Back at the top the tile starts over and asks again: the cancelled answer was not kept.
    view->setProperty("contentY", -20.0);
    ASSERT_TRUE(waitUntil([&] { return tileFor(1) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return pictureStatus(tileFor(1)) == imageReady; }));
    // The phone counts the cancelled request as well: one before scrolling away and one after
    // coming back.
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/1/thumbnail")), 2);
    // A tile that had its image comes back from the model's cache without a request.
    const int before = phone.count(QStringLiteral("/v1/media/90/thumbnail"));
    view->setProperty("contentY", view->property("contentHeight").toDouble() - 300);
    ASSERT_TRUE(waitUntil([&] { return pictureStatus(tileFor(90)) == imageReady; }));
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/90/thumbnail")), before);
}

TEST_F(MediaGridTest, ReusedTilesCarryNothingOver) {
    FakePhone phone;
    for (int id = 1; id <= 200; ++id)
        phone.media.append(FakePhone::item(id));
    phone.pageSize = 200;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid(760, 300));
    const auto colourOf = [](qint64 id) {
        return QColor::fromRgb(QRgb(0xff000000 | (quint32(id) * 2654435761u & 0xffffff))).rgb();
    };
    const auto previewColour = [](QQuickItem* tile) {
        const QImage preview = dragViewOf(tile)->preview();
        return preview.isNull()
                   ? QRgb(0)
                   : preview.pixelColor(preview.width() / 2, preview.height() / 2).rgb();
    };
    const auto idOf = [](QQuickItem* tile) { return tile->property("media").value<Media>().id; };
    const auto tooltipBuilt = [](QQuickItem* tile) {
        return part(tile, "tooltipLoader")->property("item").value<QObject*>() != nullptr;
    };
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* third = tileFor(3);
        return third && !dragViewOf(tileFor(1))->preview().isNull() &&
               !dragViewOf(third)->preview().isNull();
    }));

    // Item 1 selected, item 2 downloading, the pointer over item 3, every picture in its drag.
    model->selection()->toggle(1);
    phone.hold(QStringLiteral("/v1/media/2/original"));
    model->originals()->prepare(phone.media[1]);
    ASSERT_TRUE(phone.waitForHeld());
    const QPoint overThird = squareCentre(tileFor(3));
    QTest::mouseMove(window.get(), overThird - QPoint(2, 0));
    QTest::mouseMove(window.get(), overThird);
    ASSERT_TRUE(waitUntil([&] {
        return shown(part(tileFor(1), "selectedMark")) &&
               shown(part(tileFor(2), "downloadSpinner")) && tooltipBuilt(tileFor(3));
    }));
    const QList<QQuickItem*> first = {tileFor(1), tileFor(2), tileFor(3)};

    // Far down, the same tile objects show other items.
    auto* view = grid->property("view").value<QQuickItem*>();
    view->setProperty("contentY", view->property("contentHeight").toDouble() / 2);
    QList<QQuickItem*> reused;
    ASSERT_TRUE(waitUntil([&] {
        reused.clear();
        for (QQuickItem* tile : tiles())
            if (first.contains(tile))
                reused.append(tile);
        return tileFor(1) == nullptr && !reused.isEmpty();
    })) << "the grid builds new tiles instead of reusing them";
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(reused.cbegin(), reused.cend(),
                           [&](QQuickItem* t) { return pictureStatus(t) == imageReady; });
    }));
    const QRect pointer(overThird, QSize(1, 1));
    for (QQuickItem* tile : reused) {
        const qint64 id = idOf(tile);
        EXPECT_GT(id, 3);
        EXPECT_FALSE(shown(part(tile, "selectedMark"))) << id;
        EXPECT_FALSE(shown(part(tile, "downloadSpinner"))) << id;
        EXPECT_FALSE(shown(part(tile, "downloadRing"))) << id;
        EXPECT_FALSE(shown(part(tile, "thumbnailSpinner"))) << id;
        // The drag takes this item's picture, not the last one's.
        EXPECT_EQ(previewColour(tile), colourOf(id)) << id;
        EXPECT_EQ(dragViewOf(tile)->media()->id, id);
        // Only a tile under the pointer has its tooltip.
        const QRectF area = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
        if (!area.toRect().intersects(pointer)) {
            EXPECT_FALSE(tooltipBuilt(tile)) << id;
        }
    }

    // Back at the top the state follows the items, whichever tiles show them.
    view->setProperty("contentY", -20.0);
    ASSERT_TRUE(waitUntil([&] { return tileFor(1) && tileFor(2) && tileFor(4); }));
    ASSERT_TRUE(waitUntil([&] {
        return shown(part(tileFor(1), "selectedMark")) &&
               shown(part(tileFor(2), "downloadSpinner")) &&
               previewColour(tileFor(4)) == colourOf(4);
    }));
    EXPECT_FALSE(shown(part(tileFor(4), "selectedMark")));
    EXPECT_FALSE(shown(part(tileFor(4), "downloadSpinner")));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->downloading().isEmpty(); }));
}

TEST_F(MediaGridTest, ListModelAppendsPagesAndResetsOnRefresh) {
    FakePhone phone;
    for (int id = 1; id <= 7; ++id)
        phone.media.append(id % 2 ? FakePhone::item(id) : video(id, 1000));
    phone.pageSize = 3;
    ASSERT_TRUE(pairWith(phone));

    MediaListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setBrowserModel(model.get());
    list.setFilter(int(TileRules::MediaFilter::photos));
    ASSERT_EQ(list.count(), 2); // 1 and 3

    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    model->media()->loadPage(); // 4, 5, 6: one photo
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(list.data(list.index(2), MediaListing::IdRole).toLongLong(), 5);

    // A download touches only its own row.
    model->originals()->prepare(phone.media[2]); // id 3, row 1
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(3); }));
    ASSERT_FALSE(changed.isEmpty());
    for (const auto& signal : changed) {
        EXPECT_EQ(signal[0].value<QModelIndex>().row(), 1);
        EXPECT_EQ(signal[1].value<QModelIndex>().row(), 1);
    }
    EXPECT_TRUE(list.data(list.index(1), MediaListModel::CachedRole).toBool());
    EXPECT_FALSE(list.data(list.index(0), MediaListModel::CachedRole).toBool());

    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_GE(reset.size(), 1);
    EXPECT_EQ(list.count(), 2); // the first page again: 1 and 3
    EXPECT_EQ(list.data(list.index(0), MediaListModel::IdentityRole).toString(),
              QStringLiteral("p1-1"));
}

TEST_F(MediaGridTest, LongListingsGrowByInsertion) {
    FakePhone phone;
    for (int id = 0; id < 100000; ++id)
        phone.media.append(FakePhone::item(id));
    phone.pageSize = 50000;
    MediaListModel list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.setBrowserModel(model.get());
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(pairWith(phone));
    // The first fill of an empty list is an insertion too.
    model->media()->loadPage();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(list.count(), 100000);
    EXPECT_EQ(list.rowOf(99999), 99999);

    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    model->originals()->prepare(phone.media[77777]);
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(77777); }));
    ASSERT_GE(changed.size(), 2);
    for (const auto& signal : changed)
        EXPECT_EQ(signal[0].value<QModelIndex>().row(), 77777);

    // Anything but an append (a shorter or changed list) starts over.
    model->media()->refresh();
    ASSERT_TRUE(waitUntil([&] { return !model->session()->busy(); }));
    EXPECT_EQ(reset.size(), 1);
    EXPECT_EQ(list.count(), 50000);
    ASSERT_TRUE(pairWith(phone, QStringLiteral("p2")));
    EXPECT_EQ(reset.size(), 2);
    EXPECT_EQ(list.data(list.index(10), MediaListModel::IdentityRole).toString(),
              QStringLiteral("p2-10"));
}

TEST_F(MediaGridTest, ScrollingThroughEveryRowReusesTheTilesAndRebindsEachCell) {
    // Five columns at this width: the last row holds three.
    FakePhone phone;
    phone.media = numbered(203);
    phone.pageSize = 300;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid(760, 300));
    ASSERT_TRUE(waitUntil([&] { return grid->property("count").toInt() == 203; }));
    ASSERT_EQ(grid->property("columns").toInt(), 5);
    const auto idOf = [](QQuickItem* tile) { return tile->property("media").value<Media>().id; };
    // The tiles shown are whole rows of consecutive items in order, each tile's index its item's.
    const auto consecutive = [&] {
        const QList<QQuickItem*> now = tiles();
        if (now.isEmpty())
            return false;
        for (int i = 0; i < now.size(); ++i) {
            const qint64 id = idOf(now[0]) + i;
            if (idOf(now[i]) != id || now[i]->property("index").toInt() != id - 1)
                return false;
            if ((id - 1) % 5 != 0 && i > 0 && top(now[i]) != top(now[i - 1]))
                return false;
        }
        return true;
    };

    QHash<QQuickItem*, bool> alive;
    qint64 built = 0;
    qint64 mostShown = 0;
    // Ends the connections below before what they change goes.
    const QObject scope;
    const auto look = [&] {
        const QList<QQuickItem*> now = tiles();
        mostShown = std::max<qint64>(mostShown, now.size());
        for (QQuickItem* tile : now) {
            if (alive.contains(tile))
                continue;
            alive.insert(tile, true);
            ++built;
            QObject::connect(tile, &QObject::destroyed, &scope,
                             [&alive, tile] { alive.remove(tile); });
        }
    };
    auto* view = grid->property("view").value<QQuickItem*>();
    const double cellHeight = view->property("cellHeight").toDouble();
    const double bottom = view->property("contentHeight").toDouble() - view->height();
    // Two rows a step, faster than a view that reuses only slow rows keeps its tiles.
    for (double y = 0; y < bottom + 2 * cellHeight; y += 2 * cellHeight) {
        view->setProperty("contentY", std::min(y, bottom));
        ASSERT_TRUE(waitUntil(consecutive)) << "at " << y;
        look();
    }
    const QList<QQuickItem*> last = tiles();
    ASSERT_FALSE(last.isEmpty());
    EXPECT_EQ(idOf(last.back()), 203);
    EXPECT_EQ(top(last.back()), top(last[last.size() - 3]));
    EXPECT_GT(top(last.back()), top(last[last.size() - 4]));
    EXPECT_LE(built, 2 * mostShown) << "shown at once: " << mostShown;

    // Back up the same way: the first row shows the first items again.
    for (double y = bottom; y > -2 * cellHeight; y -= 2 * cellHeight) {
        view->setProperty("contentY", std::max(y, -20.0));
        ASSERT_TRUE(waitUntil(consecutive)) << "at " << y;
        look();
    }
    EXPECT_EQ(idOf(tiles().front()), 1);
    EXPECT_LE(built, 2 * mostShown) << "shown at once: " << mostShown;
}
