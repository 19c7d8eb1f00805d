#include "model/Thumbnails.h"
#include "model/TransferText.h"
#include "protocol/PhoneClient.h"
#include "support/GridHarness.h"
#include "support/PendingTask.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QDrag>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStyleHints>
#include <QTest>

namespace {

// The path doubles as the key for phone.count, phone.hold and phone.replyWith, so it has to match
// the request exactly: id 6 gives /v1/media/6/original.
QString original(qint64 id) {
    return QStringLiteral("/v1/media/%1/original").arg(id);
}

QSet<qint64> idSet(std::initializer_list<qint64> ids) {
    return QSet<qint64>(ids.begin(), ids.end());
}

// A null item gives an empty string, so a part that was not found fails a comparison with real
// text instead of crashing the test.
QString text(QObject* item) {
    return item ? item->property("text").toString() : QString();
}

// A real encoded image, for the preview test, which waits until the original has been decoded. Its
// length depends on the encoder, so the caller takes the item's size from the result.
QByteArray pngBytes(QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Selection, keyboard, batch downloads, drags of several tiles and the preview, driven through the
// real grid in an offscreen window over the real model and a phone on loopback.
class MediaSelectionTest : public GridFixture {
protected:
    bool showItems(int count, int pageSize = 50) {
        for (int id = 1; id <= count; ++id)
            phone.media.append(FakePhone::item(id, 1000 + id));
        phone.pageSize = pageSize;
        return pairWith(phone) && showGrid() &&
               waitUntil([&] { return tiles().size() >= std::min(count, 8); });
    }
    QQuickItem* gridView() const { return grid->property("view").value<QQuickItem*>(); }
    QObject* gridPart(const char* name) const {
        return grid->findChild<QObject*>(QLatin1String(name));
    }
    void click(qint64 id, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(window.get(), Qt::LeftButton, modifiers, squareCentre(tileFor(id)));
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
    }
    void focusGrid() {
        gridView()->forceActiveFocus();
        ASSERT_TRUE(waitUntil([&] { return gridView()->hasActiveFocus(); }));
    }
    QSet<qint64> selected() const { return model->selection()->ids(); }
    qint64 focused() const { return model->selection()->focus(); }
    void trigger(const char* name) {
        QObject* button = gridPart(name);
        ASSERT_NE(button, nullptr) << name;
        QMetaObject::invokeMethod(button, "clicked");
    }
    QStringList partFiles() const {
        return QDir(folder()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }
    // Downloads items 1 to `count` as one batch whose originals the phone holds back; true once
    // as many as run at once reached it.
    bool startHeldBatch(int count) {
        for (qint64 id = 1; id <= count; ++id)
            phone.hold(original(id));
        focusGrid();
        key(Qt::Key_A, Qt::ControlModifier);
        trigger("downloadSelected");
        return phone.waitForHeld(PhoneClient::maxConcurrentDownloads);
    }
    // Requests for the originals of items 1 to `count`.
    int originalsAsked(int count) const {
        int asked = 0;
        for (qint64 id = 1; id <= count; ++id)
            asked += phone.count(original(id));
        return asked;
    }

    // Lists an item of each size (ids from 1) and saves item 2's original first; true once every
    // tile is shown.
    bool showSizedWithSecondSaved(const QList<qint64>& sizes) {
        for (int i = 0; i < sizes.size(); ++i)
            phone.media.append(FakePhone::item(i + 1, sizes[i]));
        phone.pageSize = 10;
        if (!pairWith(phone) || !showGrid() ||
            !waitUntil([&] { return tiles().size() == sizes.size(); }))
            return false;
        model->originals()->prepare(phone.media[1]);
        return waitUntil([&] { return model->originals()->isSaved(2); });
    }

    FakePhone phone;
};

// A gesture: a click on an item with modifiers, or a key with modifiers (id 0).
struct Gesture {
    qint64 id;
    Qt::KeyboardModifiers modifiers;
    // Zero makes the gesture a click on id; any other value makes it a key press and id is
    // ignored.
    int key = 0;
};

// Gestures run in order on a cleared selection. The focus must name an item with a tile, because
// its focus frame is looked up afterwards.
struct SelectionCase {
    const char* name;
    QList<Gesture> gestures;
    QSet<qint64> selected;
    qint64 focus;
};

// The cases share one grid and one phone, so request counts add up across them. A new case with a
// plain press on 5, 7 or 8 would break the count check after the loop.
TEST_F(MediaSelectionTest, SelectionGestures) {
    ASSERT_TRUE(showItems(8));
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // Plain and Ctrl presses both move the anchor, Shift does not. Pressing 4, Shift+7, Shift+2
    // first selects 4 to 7, then replaces that with 2 to 4. With Ctrl+8, Ctrl+2, Ctrl+Shift+4 the
    // anchor is 2, so 2 to 4 is added and 8 stays.
    const QList<SelectionCase> cases = {
        {"plain press focuses, selects nothing", {{3, {}}}, {}, 3},
        {"ctrl toggles one by one", {{2, ctrl}, {5, ctrl}}, idSet({2, 5}), 5},
        {"ctrl twice unselects", {{2, ctrl}, {5, ctrl}, {2, ctrl}}, idSet({5}), 2},
        {"shift selects the range from the anchor",
         {{2, {}}, {6, shift}},
         idSet({2, 3, 4, 5, 6}),
         6},
        {"shift backwards", {{6, {}}, {3, shift}}, idSet({3, 4, 5, 6}), 3},
        {"shift again replaces the range", {{4, {}}, {7, shift}, {2, shift}}, idSet({2, 3, 4}), 2},
        {"ctrl+shift adds the range",
         {{8, ctrl}, {2, ctrl}, {4, ctrl | shift}},
         idSet({8, 2, 3, 4}),
         4},
        {"plain press outside the selection clears it", {{2, ctrl}, {3, ctrl}, {6, {}}}, {}, 6},
        {"plain press inside the selection keeps it",
         {{2, ctrl}, {3, ctrl}, {3, {}}},
         idSet({2, 3}),
         3},
        {"ctrl+A selects every listed item",
         {{1, {}}, {0, ctrl, Qt::Key_A}},
         idSet({1, 2, 3, 4, 5, 6, 7, 8}),
         1},
        {"escape clears", {{2, ctrl}, {4, ctrl}, {0, {}, Qt::Key_Escape}}, {}, 4},
        {"shift+arrows extend from the anchor",
         {{2, {}}, {0, shift, Qt::Key_Right}, {0, shift, Qt::Key_Right}},
         idSet({2, 3, 4}),
         4},
        {"arrows move the focus only",
         {{2, ctrl}, {0, {}, Qt::Key_Right}, {0, {}, Qt::Key_Right}},
         idSet({2}),
         4},
    };
    for (const SelectionCase& c : cases) {
        // Each case also begins with a click, which sets focus and anchor anew, so nothing left by
        // the case before decides its result.
        model->selection()->clear();
        for (const Gesture& g : c.gestures) {
            if (g.key)
                key(g.key, g.modifiers);
            else
                click(g.id, g.modifiers);
        }
        EXPECT_EQ(selected(), c.selected) << c.name;
        EXPECT_EQ(focused(), c.focus) << c.name;
        // The marks and the bar follow.
        ASSERT_TRUE(waitUntil([&] {
            // Goes over unselected tiles as well, so a mark left behind on one of them keeps the
            // condition false just as a missing mark does.
            for (QQuickItem* tile : tiles())
                if (shown(part(tile, "selectedMark")) !=
                    c.selected.contains(tile->property("media").value<Media>().id))
                    return false;
            return shown(part(tileFor(c.focus), "focusFrame"));
        })) << c.name;
        auto* count = qobject_cast<QQuickItem*>(gridPart("selectedCount"));
        // The count is visible exactly when something is selected; its text is compared only then.
        EXPECT_EQ(shown(count), !c.selected.isEmpty()) << c.name;
        if (!c.selected.isEmpty()) {
            EXPECT_EQ(text(count), QStringLiteral("%1 selected").arg(c.selected.size())) << c.name;
        }
    }
    // Only plain presses fetch originals (3, 6, 4, 2, 1 above); Ctrl and Shift only select.
    for (qint64 id : {5, 7, 8})
        EXPECT_EQ(phone.count(original(id)), 0) << id;
}

TEST_F(MediaSelectionTest, SelectAllHasNoCap) {
    // Ctrl+A covers the listed items, and showItems returns after 8 tiles. A page as large as the
    // list brings all 1200 rows at once, so none are still to be loaded when the key is pressed.
    ASSERT_TRUE(showItems(1200, 1200));
    focusGrid();
    key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(model->selection()->count(), 1200);
    EXPECT_EQ(text(gridPart("downloadSelected")), QStringLiteral("Download 1200 originals"));
}

// Every counted text has its singular: the selection bar and the tile menu over 0, 1, 2 and 21.
TEST_F(MediaSelectionTest, CountedTextsHaveTheirSingularAndPlural) {
    ASSERT_TRUE(showItems(21));
    struct Case {
        int count;
        QString selectedText;
        QString barButton;
        QString menuItem;
    };
    // The bar always writes the number, the menu drops it below 2: one item gives "Download 1
    // original" in the bar but "Download original" in the menu. The texts for 0 can be read
    // although the bar is hidden then.
    const Case cases[] = {
        {0, "0 selected", "Download 0 originals", "Download original"},
        {1, "1 selected", "Download 1 original", "Download original"},
        {2, "2 selected", "Download 2 originals", "Download 2 originals"},
        {21, "21 selected", "Download 21 originals", "Download 21 originals"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The previous round opened a menu, so focus is taken back to make the Menu key reach the
        // grid.
        focusGrid();
        model->selection()->clear();
        // After the clear each toggle adds an item. For 0 the loop does not run at all, and moveTo
        // below is what gives the menu a focused tile.
        for (qint64 id = c.count; id >= 1; --id)
            model->selection()->toggle(id);
        // Moves the focus without touching the selection, which the count check after it confirms.
        // Item 1 is in the first row, so its tile is in view for the menu.
        model->selection()->moveTo(1);
        ASSERT_EQ(model->selection()->count(), c.count);
        EXPECT_EQ(text(gridPart("selectedCount")), c.selectedText);
        EXPECT_EQ(text(gridPart("downloadSelected")), c.barButton);
        key(Qt::Key_Menu);
        QObject* menu = gridPart("tileMenu");
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        EXPECT_EQ(text(gridPart("downloadItem")), c.menuItem);
        QMetaObject::invokeMethod(menu, "close");
        // A closing popup stays visible until its exit transition ends. Waiting for that keeps the
        // next round from pressing keys while this menu is still up.
        ASSERT_TRUE(waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
}

TEST_F(MediaSelectionTest, KeyboardMovesTheFocusAndActs) {
    Media video = FakePhone::item(2, 5000, QStringLiteral("DCIM/VID_2.mp4"));
    video.mime = QStringLiteral("video/mp4");
    video.duration = 61000;
    phone.media = {FakePhone::item(1, 1001), video};
    for (int id = 3; id <= 60; ++id)
        phone.media.append(FakePhone::item(id, 1000 + id));
    phone.pageSize = 100;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid(760, 500));
    ASSERT_TRUE(waitUntil([&] { return tiles().size() >= 8; }));
    const int columns = grid->property("columns").toInt();
    ASSERT_GT(columns, 1);

    // Every tile says what it is.
    EXPECT_EQ(tileFor(2)->property("accessibleName").toString(),
              QStringLiteral("VID_2.mp4, video, 1:01"));
    EXPECT_EQ(tileFor(1)->property("accessibleName").toString(), phone.media[0].fileName());

    focusGrid();
    key(Qt::Key_Right); // nothing focused yet: the first tile
    EXPECT_EQ(focused(), 1);
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), 2);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), 2 + columns);
    key(Qt::Key_Left);
    EXPECT_EQ(focused(), 1 + columns);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), 1); // clamped at the first row
    EXPECT_TRUE(selected().isEmpty());

    // Far down: the grid scrolls so the focused tile shows.
    for (int i = 0; i < 9; ++i)
        key(Qt::Key_Down);
    const qint64 far = 1 + 9 * columns;
    EXPECT_EQ(focused(), far);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* tile = tileFor(far);
        if (!tile)
            return false;
        const QPointF top = tile->mapToItem(grid, QPointF(0, 0));
        return top.y() >= 0 && top.y() + tile->height() <= gridView()->height() + 1;
    }));
    EXPECT_GT(gridView()->property("contentY").toReal(), 0.0);

    // Enter fetches the focused original; Ctrl+Enter reveals it.
    key(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(far); }));
    key(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return files->revealed.size() == 1; }));
    EXPECT_EQ(files->revealed[0], model->originals()->savedFile(far).value_or(QUrl()));

    // Shift+arrows select; Enter then fetches the selection.
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(selected(), idSet({far, far + 1, far + 2}));
    key(Qt::Key_Enter);
    ASSERT_TRUE(waitUntil([&] {
        return model->originals()->isSaved(far + 1) && model->originals()->isSaved(far + 2);
    }));
    EXPECT_EQ(phone.count(original(far)), 1);
    // What the batch saved left the selection; the range is taken again from the same anchor.
    ASSERT_TRUE(waitUntil([&] { return !model->batch()->running(); }));
    EXPECT_TRUE(selected().isEmpty());
    key(Qt::Key_Right, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(selected(), idSet({far, far + 1, far + 2}));

    // The Menu key opens the focused tile's menu, at the tile.
    key(Qt::Key_Menu);
    QObject* menu = gridPart("tileMenu");
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(text(gridPart("downloadItem")), QStringLiteral("Download 3 originals"));
}

TEST_F(MediaSelectionTest, BatchDownloadSkipsSavedItemsShowsProgressAndCancels) {
    const QList<qint64> sizes{3000, 5000, 7000, 11000, 400000, 1000000};
    // Item 2 is saved already.
    ASSERT_TRUE(showSizedWithSecondSaved(sizes));
    // Item 6 sends 300,000 of its bytes, then nothing more.
    TestResponse partial(200, FakePhone::originalBytes(phone.media[5]));
    partial.truncateBy = sizes[5] - 300000;
    partial.stall = true;
    phone.replyWith(original(6), partial);

    focusGrid();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_D, Qt::ControlModifier);
    BatchDownload* batch = model->batch();
    EXPECT_TRUE(batch->running());
    EXPECT_EQ(batch->total(), 5);
    const qint64 totalBytes = 3000 + 7000 + 11000 + 400000 + 1000000;
    EXPECT_EQ(batch->totalBytes(), totalBytes);

    const qint64 finishedBytes = 3000 + 7000 + 11000 + 400000;
    ASSERT_TRUE(waitUntil(
        [&] { return batch->finished() == 4 && model->originals()->received(6) == 300000; }));
    EXPECT_EQ(batch->receivedBytes(), finishedBytes + 300000);
    // The line is made from the same figures, a few times a second.
    const QString expected = TransferText::batchLine(5, 5, finishedBytes + 300000, totalBytes, {});
    ASSERT_TRUE(waitUntil([&] { return batch->progressText().startsWith(expected); }));
    EXPECT_TRUE(batch->progressText().startsWith(
        QStringLiteral("Downloading 5 of 5 \u00b7 721 kB of 1.4 MB")));
    ASSERT_TRUE(
        waitUntil([&] { return text(gridPart("batchProgress")) == batch->progressText(); }));
    // The tile shows a ring of its share instead of the spinner.
    QQuickItem* tile = tileFor(6);
    ASSERT_TRUE(waitUntil([&] { return shown(part(tile, "downloadRing")); }));
    EXPECT_FALSE(shown(part(tile, "downloadSpinner")));
    EXPECT_DOUBLE_EQ(part(tile, "downloadRing")->property("fraction").toReal(), 0.3);
    EXPECT_EQ(partFiles().size(), 1);

    trigger("cancelBatch");
    ASSERT_TRUE(waitUntil([&] { return !batch->running() && partFiles().isEmpty(); }));
    EXPECT_FALSE(model->originals()->isSaved(6));
    EXPECT_TRUE(batch->progressText().isEmpty());
    for (int i = 0; i < 5; ++i) {
        QFile file(model->originals()->savedFile(phone.media[i].id).value_or(QUrl()).toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(file.readAll(), FakePhone::originalBytes(phone.media[i])) << i;
    }
    // One request per item; the saved one was not asked again.
    for (qint64 id = 1; id <= 6; ++id)
        EXPECT_EQ(phone.count(original(id)), 1) << id;
    EXPECT_TRUE(model->session()->message().isEmpty());
}

// While a batch runs the bar shows a determinate bar and Cancel in place of its start; once it
// ends, what it came to, failures counted, with the way to the folder, and only what was not saved
// stays selected. A single download then says where it went.
TEST_F(MediaSelectionTest, ABatchShowsItsProgressThenWhatItCameTo) {
    ASSERT_TRUE(showSizedWithSecondSaved({3000, 5000, 7000, 11000, 13000, 17000}));
    phone.replyWith(original(5), FakePhone::error(500, QStringLiteral("Storage unavailable.")));
    phone.hold(original(6));
    const auto shownPart = [&](const char* name) {
        auto* item = qobject_cast<QQuickItem*>(gridPart(name));
        return item && shown(item);
    };
    auto* announcement = grid->findChild<QQuickItem*>(QStringLiteral("savedAnnouncement"));
    ASSERT_NE(announcement, nullptr);
    QSignalSpy said(announcement, SIGNAL(said(QString)));

    focusGrid();
    key(Qt::Key_A, Qt::ControlModifier);
    trigger("downloadSelected");
    BatchDownload* batch = model->batch();
    ASSERT_TRUE(phone.waitForHeld());
    ASSERT_TRUE(waitUntil([&] { return batch->finished() == 4; }));
    ASSERT_TRUE(batch->running());
    // Items 1, 3 and 4 are in, 5 failed and is out of the total, 6 has sent nothing.
    const double fraction = double(3000 + 7000 + 11000) / double(3000 + 7000 + 11000 + 17000);
    EXPECT_DOUBLE_EQ(batch->fraction(), fraction);
    ASSERT_TRUE(waitUntil(
        [&] { return gridPart("batchBar")->property("value").toDouble() == batch->fraction(); }));
    EXPECT_TRUE(shownPart("batchBar"));
    EXPECT_TRUE(shownPart("cancelBatch"));
    EXPECT_FALSE(shownPart("downloadSelected"));
    EXPECT_FALSE(shownPart("batchDone"));
    EXPECT_TRUE(batch->doneText().isEmpty());
    EXPECT_EQ(text(gridPart("selectedCount")), QStringLiteral("6 selected"));

    phone.release();
    ASSERT_TRUE(waitUntil([&] { return !batch->running(); }));
    const QString done = QStringLiteral("5 originals saved \u00b7 1 failed");
    EXPECT_EQ(batch->doneText(), done);
    EXPECT_EQ(text(gridPart("batchDone")), done);
    EXPECT_TRUE(shownPart("batchDone"));
    EXPECT_TRUE(shownPart("showDone"));
    EXPECT_FALSE(shownPart("batchBar"));
    EXPECT_FALSE(shownPart("cancelBatch"));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty() && said.last().at(0).toString() == done; }));
    // Only the failed one stays selected, ready to be asked for again.
    EXPECT_EQ(selected(), idSet({5}));
    EXPECT_EQ(text(gridPart("downloadSelected")), QStringLiteral("Download 1 original"));
    EXPECT_TRUE(shownPart("downloadSelected"));
    trigger("showDone");
    ASSERT_EQ(files->opened.size(), 1);
    EXPECT_EQ(QDir(files->opened[0].toLocalFile()).canonicalPath(), QDir(folder()).canonicalPath());

    // One download, once the phone serves it: said where it went, and shown there.
    phone.replyWith(original(5), TestResponse(200, FakePhone::originalBytes(phone.media[4])));
    model->originals()->prepare(phone.media[4]);
    ASSERT_TRUE(waitUntil(
        [&] { return batch->doneText() == QStringLiteral("Saved to Downloads/Orrila"); }));
    EXPECT_TRUE(model->originals()->isSaved(5));
    EXPECT_EQ(text(gridPart("batchDone")), batch->doneText());
    trigger("showDone");
    ASSERT_EQ(files->revealed.size(), 1);
    EXPECT_EQ(files->revealed[0], model->originals()->savedFile(5).value_or(QUrl()));

    // The user moves on: the words go with the bar.
    model->selection()->clear();
    EXPECT_TRUE(batch->doneText().isEmpty());
    EXPECT_FALSE(shownPart("selectionBar"));
}

// A selection saved already needs no download: it is said at once.
TEST_F(MediaSelectionTest, ASelectionSavedAlreadyIsSaidSo) {
    ASSERT_TRUE(showItems(3));
    for (const Media& media : phone.media)
        model->originals()->prepare(media);
    ASSERT_TRUE(waitUntil([&] { return BrowserModelTestAccess::saved(*model).size() == 3; }));
    focusGrid();
    key(Qt::Key_A, Qt::ControlModifier);
    trigger("downloadSelected");
    EXPECT_FALSE(model->batch()->running());
    EXPECT_EQ(model->batch()->doneText(), QStringLiteral("3 originals saved"));
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_EQ(originalsAsked(3), 3);
}

TEST_F(MediaSelectionTest, BatchProgressCountsEveryRunningDownload) {
    // Each item sends part of its bytes and stalls: as many run at once as the client gives
    // downloads places, the others wait for one.
    const qint64 size = 50000;
    for (qint64 id = 1; id <= 6; ++id) {
        phone.media.append(FakePhone::item(id, size));
        TestResponse partial(200, FakePhone::originalBytes(phone.media.last()));
        partial.truncateBy = size - 1000 * id;
        partial.stall = true;
        phone.replyWith(original(id), partial);
    }
    phone.pageSize = 10;
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 6; }));

    focusGrid();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_D, Qt::ControlModifier);
    BatchDownload* batch = model->batch();
    const auto receiving = [&] {
        int count = 0;
        for (qint64 id = 1; id <= 6; ++id)
            count += model->originals()->received(id) > 0 ? 1 : 0;
        return count;
    };
    constexpr int places = PhoneClient::maxConcurrentDownloads;
    ASSERT_TRUE(waitUntil([&] { return receiving() == places; }));
    qint64 received = 0;
    for (qint64 id = 1; id <= 6; ++id)
        received += std::max<qint64>(0, model->originals()->received(id));
    EXPECT_EQ(batch->receivedBytes(), received);
    const QString expected = TransferText::batchLine(places, 6, received, 6 * size, {});
    ASSERT_TRUE(waitUntil([&] { return batch->progressText().startsWith(expected); }))
        << batch->progressText().toStdString() << " / " << expected.toStdString();
    EXPECT_EQ(batch->finished(), 0);

    trigger("cancelBatch");
    ASSERT_TRUE(waitUntil([&] { return !batch->running() && partFiles().isEmpty(); }));
}

TEST_F(MediaSelectionTest, CancelBeforeStartLeavesQueuedItemsUntouched) {
    // More items than the batch runs at once: the rest wait, and cancelling drops them unasked.
    const int count = BatchDownload::window + 4;
    ASSERT_TRUE(showItems(count, count));
    ASSERT_TRUE(startHeldBatch(count));
    EXPECT_EQ(partFiles().size(), BatchDownload::window);
    trigger("cancelBatch");
    ASSERT_TRUE(waitUntil([&] { return !model->batch()->running(); }));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return partFiles().isEmpty(); }));
    EXPECT_TRUE(BrowserModelTestAccess::saved(*model).isEmpty());
    EXPECT_EQ(originalsAsked(count), PhoneClient::maxConcurrentDownloads);
}

// While a batch's originals run and more wait, the thumbnail of a tile scrolled to is not queued
// behind them: it reaches the phone and comes back while the next original still waits.
TEST_F(MediaSelectionTest, AThumbnailAskedDuringABatchLeavesBeforeTheNextOriginal) {
    constexpr int count = 12;
    ASSERT_TRUE(showItems(count));
    ASSERT_TRUE(startHeldBatch(count));

    // An item no tile asked for yet, so the request is its own.
    PendingTask thumbnail(model->thumbnails()->thumbnail(FakePhone::item(99)));
    ASSERT_TRUE(thumbnail.wait());
    ASSERT_FALSE(thumbnail.failed());
    EXPECT_TRUE(thumbnail.value().has_value());
    EXPECT_EQ(phone.count(QStringLiteral("/v1/media/99/thumbnail")), 1);
    EXPECT_EQ(originalsAsked(count), PhoneClient::maxConcurrentDownloads);
    EXPECT_EQ(phone.heldCount(), PhoneClient::maxConcurrentDownloads);

    phone.release();
    BatchDownload* batch = model->batch();
    ASSERT_TRUE(waitUntil([&] { return !batch->running(); }));
    for (qint64 id = 1; id <= count; ++id)
        EXPECT_TRUE(BrowserModelTestAccess::saved(*model).contains(id)) << id;
    EXPECT_EQ(originalsAsked(count), count);
}

// Records drags instead of running them. The tiles' hooks are set once in SetUp, so they cover the
// four tiles that exist then.
class SelectionDragTest : public MediaSelectionTest {
protected:
    void SetUp() override {
        MediaSelectionTest::SetUp();
        ASSERT_TRUE(showItems(4));
        for (QQuickItem* tile : tiles()) {
            DragView* view = dragViewOf(tile);
            // The drag owns its mime data, so the URLs are copied out while it is alive. Returning
            // a copy action reports the drop as accepted.
            view->setDragRunner([this](QDrag& drag, Qt::DropActions) {
                drags.append(drag.mimeData()->urls());
                return Qt::CopyAction;
            });
            // Answers from a flag that dragOut and release keep in step with the simulated button.
            view->setButtonProbe([this] { return buttonDown; });
        }
    }
    void dragOut(qint64 id) {
        // Set before the press, so a probe made while the events are handled already sees the
        // button held.
        buttonDown = true;
        const QPoint start = squareCentre(tileFor(id));
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        // Both moves pass the threshold: with a start distance of 10 they go to 15 and 30 pixels.
        const int distance = 3 * QGuiApplication::styleHints()->startDragDistance();
        QTest::mouseMove(window.get(), start + QPoint(distance / 2, 0));
        QTest::mouseMove(window.get(), start + QPoint(distance, 0));
    }
    void release(qint64 id) {
        buttonDown = false;
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, squareCentre(tileFor(id)));
    }

    // One entry per drag started, holding the URLs it carried.
    QList<QList<QUrl>> drags;
    bool buttonDown = false;
};

TEST_F(SelectionDragTest, DraggingASelectedTileCarriesEverySelectedOriginal) {
    model->originals()->prepare(phone.media[0]);
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));
    click(3, Qt::ControlModifier);
    click(1, Qt::ControlModifier);
    click(4, Qt::ControlModifier);
    phone.hold(original(4));
    dragOut(3);
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_EQ(model->drag()->dragMessage(),
              QStringLiteral("Downloading originals. Keep holding to drag."));
    EXPECT_TRUE(drags.isEmpty());
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return drags.size() == 1; }));
    // In listed order, every one on disk.
    const QList<QUrl> expected{model->originals()->savedFile(1).value_or(QUrl()),
                               model->originals()->savedFile(3).value_or(QUrl()),
                               model->originals()->savedFile(4).value_or(QUrl())};
    EXPECT_EQ(drags[0], expected);
    for (const QUrl& url : drags[0])
        EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << qPrintable(url.toString());
    EXPECT_EQ(phone.count(original(2)), 0);
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    release(3);
}

TEST_F(SelectionDragTest, ReleasedBeforeTheSetIsReadyAsksForAnotherDrag) {
    click(2, Qt::ControlModifier);
    click(3, Qt::ControlModifier);
    phone.hold(original(2));
    dragOut(2);
    ASSERT_TRUE(phone.waitForHeld());
    // The button goes up before the phone answers. In the opposite order the set could become
    // ready while still held, and a drag would start.
    release(2);
    phone.release();
    ASSERT_TRUE(waitUntil([&] {
        return model->drag()->dragMessage() ==
               QStringLiteral("Originals ready. Drag again to share.");
    }));
    EXPECT_TRUE(drags.isEmpty());
    // Now both are saved: the next drag goes at once.
    dragOut(3);
    ASSERT_TRUE(waitUntil([&] { return drags.size() == 1; }));
    // Pressing tile 3 keeps the selection made earlier, so the drag carries both items.
    EXPECT_EQ(drags[0].size(), 2);
    release(3);
}

// To assistive technology the preview is a dialog whose picture takes the focus, named with its
// place among the rows listed so far; what it covers is hidden, Tab stays inside, and closing gives
// the focus back to the tile of the item shown last, scrolled into view.
TEST_F(MediaSelectionTest, PreviewIsADialogThatGivesTheFocusBackToItsTile) {
    ASSERT_TRUE(showItems(60));
    ASSERT_TRUE(waitUntil([&] { return grid->property("count").toInt() == 50; }));
    auto* preview = qobject_cast<QQuickItem*>(gridPart("preview"));
    ASSERT_NE(preview, nullptr);
    const auto roleOf = [](QObject* item) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        return node ? node->role() : QAccessible::NoRole;
    };
    const auto nameOf = [](QObject* item) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        return node ? node->text(QAccessible::Name) : QString();
    };
    const auto stateOf = [](QObject* item) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(item);
        return node ? node->state() : QAccessible::State();
    };
    const auto inPreview = [&](QQuickItem* item) {
        while (item != nullptr && item != preview)
            item = item->parentItem();
        return item == preview;
    };
    focusGrid();
    key(Qt::Key_Right);
    key(Qt::Key_Space);
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(roleOf(preview), QAccessible::Dialog);
    EXPECT_EQ(nameOf(preview), QStringLiteral("Preview"));
    EXPECT_EQ(text(gridPart("previewPosition")), QStringLiteral("1 of 50"));
    QQuickItem* picture = window->activeFocusItem();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->objectName(), QStringLiteral("previewPicture"));
    EXPECT_EQ(roleOf(picture), QAccessible::Graphic);
    EXPECT_EQ(nameOf(picture), text(gridPart("previewName")) + QStringLiteral(", 1 of 50"));
    EXPECT_TRUE(stateOf(picture).focused);
    // The grid under it is hidden, to the keyboard and the tree alike.
    EXPECT_FALSE(gridView()->isVisible());
    EXPECT_TRUE(stateOf(gridView()).invisible);
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Tab);
        EXPECT_TRUE(inPreview(window->activeFocusItem())) << i;
    }
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(inPreview(window->activeFocusItem()));
    for (int i = 0; i < 10 && window->activeFocusItem() != picture; ++i)
        key(Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), picture);

    // Right: another object takes the focus, so a screen reader hears the new picture.
    key(Qt::Key_Right);
    QQuickItem* next = window->activeFocusItem();
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, picture);
    EXPECT_EQ(next->objectName(), QStringLiteral("previewPicture"));
    EXPECT_FALSE(picture->isVisible());
    EXPECT_EQ(nameOf(next), text(gridPart("previewName")) + QStringLiteral(", 2 of 50"));
    // The count is the grid's: it grows with the next page.
    model->media()->loadPage();
    ASSERT_TRUE(
        waitUntil([&] { return text(gridPart("previewPosition")) == QStringLiteral("2 of 60"); }));
    EXPECT_EQ(nameOf(next), text(gridPart("previewName")) + QStringLiteral(", 2 of 60"));

    // Far down the rows, beyond the tiles the grid has built: Space closes, and the focus is
    // on that item's tile, in view.
    for (int i = 0; i < 40; ++i)
        key(Qt::Key_Right);
    EXPECT_EQ(text(gridPart("previewPosition")), QStringLiteral("42 of 60"));
    const qint64 last = focused();
    key(Qt::Key_Space);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(gridView()->hasActiveFocus());
    EXPECT_EQ(last, model->media()->items().at(41).id);
    QQuickItem* tile = tileFor(last);
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(shown(tile));
    const QRectF inView = tile->mapRectToItem(gridView(), tile->boundingRect());
    EXPECT_GE(inView.top(), 0);
    EXPECT_LE(inView.bottom(), gridView()->height());
    ASSERT_TRUE(waitUntil([&] { return stateOf(dragViewOf(tile)).focused; }));
}

TEST_F(MediaSelectionTest, PreviewShowsTheOriginalAndMovesThroughTheRows) {
    const QByteArray png = pngBytes(Qt::red);
    Media photo = FakePhone::item(1, png.size(), QStringLiteral("IMG_1.png"));
    photo.mime = QStringLiteral("image/png");
    Media video = FakePhone::item(2, 5000, QStringLiteral("VID_2.mp4"));
    video.mime = QStringLiteral("video/mp4");
    video.duration = 3000;
    phone.media = {photo, video, FakePhone::item(3, 1003, QStringLiteral("IMG_3.jpg"))};
    phone.pageSize = 10;
    phone.replyWith(original(1), TestResponse(200, png));
    ASSERT_TRUE(pairWith(phone));
    ASSERT_TRUE(showGrid());
    ASSERT_TRUE(waitUntil([&] { return tiles().size() == 3; }));

    auto* preview = qobject_cast<QQuickItem*>(gridPart("preview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_FALSE(preview->isVisible());
    focusGrid();
    // The tile's, read while the grid is not covered.
    const QUrl thumbnail = tileFor(1)->property("thumbnail").toUrl();
    key(Qt::Key_Right);
    key(Qt::Key_Space);
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(text(gridPart("previewName")), QStringLiteral("IMG_1.png"));
    // The thumbnail at once; opening it fetched the original, which then replaces it.
    EXPECT_EQ(gridPart("previewThumbnail")->property("source").toUrl(), thumbnail);
    ASSERT_TRUE(waitUntil([&] {
        return gridPart("previewOriginal")->property("status").toInt() == 1; // Image.Ready
    }));
    EXPECT_EQ(gridPart("previewOriginal")->property("source").toUrl(),
              model->originals()->savedFile(1).value_or(QUrl()));
    EXPECT_FALSE(shown(qobject_cast<QQuickItem*>(gridPart("previewThumbnail"))));
    EXPECT_FALSE(shown(qobject_cast<QQuickItem*>(gridPart("previewPlay"))));

    // Right: the video, shown by its thumbnail with Play; nothing is fetched until Play.
    key(Qt::Key_Right);
    EXPECT_EQ(text(gridPart("previewName")), QStringLiteral("VID_2.mp4"));
    EXPECT_EQ(focused(), 2);
    EXPECT_TRUE(shown(qobject_cast<QQuickItem*>(gridPart("previewPlay"))));
    EXPECT_EQ(phone.count(original(2)), 0);
    trigger("previewPlay");
    ASSERT_TRUE(waitUntil([&] { return files->openedFiles.size() == 1; }));
    EXPECT_EQ(files->openedFiles[0], model->originals()->savedFile(2).value_or(QUrl()));

    key(Qt::Key_Right);
    EXPECT_EQ(text(gridPart("previewName")), QStringLiteral("IMG_3.jpg"));
    key(Qt::Key_Right); // the last row stays
    EXPECT_EQ(text(gridPart("previewName")), QStringLiteral("IMG_3.jpg"));
    key(Qt::Key_Left);
    key(Qt::Key_Left);
    EXPECT_EQ(text(gridPart("previewName")), QStringLiteral("IMG_1.png"));

    key(Qt::Key_Escape);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(gridView()->hasActiveFocus());
    EXPECT_EQ(focused(), 1);

    // A double click with Alt opens it too, on the clicked item; a plain one reveals instead.
    QTest::mouseDClick(window.get(), Qt::LeftButton, Qt::AltModifier, squareCentre(tileFor(3)));
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(text(gridPart("previewName")), QStringLiteral("IMG_3.jpg"));
    EXPECT_TRUE(files->revealed.isEmpty());
    trigger("previewClose");
    EXPECT_FALSE(preview->isVisible());
}
