/*
 * Drives a grid tile's drag surface with synthetic mouse events and checks when an original is
 * fetched, when a drag starts and which hint is shown. SetUp pairs with a fake phone, waits for
 * two tiles and gives each view a runner that records drags and a probe that reads buttonDown.
 * Tests then press, move and release through the fixture's helpers, which keep that flag in step
 * with the events. Holding a phone reply freezes a download midway, so a test can change the
 * button, the item or the phone before the waiting drag continues.
 */
#include "support/GridHarness.h"

#include <QDrag>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QStyleHints>
#include <QTest>

namespace {

// What one drag session carried, copied out as values because the runner only borrows the QDrag.
// The runner fills it by position, so the field order must match its initialiser.
struct DragRecord {
    QList<QUrl> urls;
    QStringList formats;
    Qt::DropActions supported;
    QSize imageSize;
    QPoint hotSpot;
    // The pixel under the hot spot, enough to recognise which picture was dragged.
    QColor centre;
};

// Both texts are compared whole with dragMessage(), so a change of wording in the model has to be
// repeated here.
const QString preparing = QStringLiteral("Downloading original. Keep holding to drag.");
const QString readyText = QStringLiteral("Original ready. Drag again to share.");

} // namespace

// Mouse input on a real window over the real model and a phone on loopback. The drag session
// itself is recorded at the view's seam; a real drop is tested under X (drag_out_xvfb_test).
class DragViewTest : public GridFixture {
protected:
    void SetUp() override {
        GridFixture::SetUp();
        phone.media = {FakePhone::item(1, 4000), FakePhone::item(2, 3000)};
        phone.pageSize = 10;
        ASSERT_TRUE(pairWith(phone));
        ASSERT_TRUE(showGrid());
        // The loop below reaches only tiles that exist by now. Without this wait a tile created
        // later would have neither the recording runner nor the probe.
        ASSERT_TRUE(waitUntil([&] { return tiles().size() == 2; }));
        for (QQuickItem* tile : tiles()) {
            DragView* view = dragViewOf(tile);
            // Stands in for the blocking drag loop: it notes the drag and reports a copy, as if a
            // target had accepted the drop.
            view->setDragRunner([this](QDrag& drag, Qt::DropActions supported) {
                drags.append({drag.mimeData()->urls(), drag.mimeData()->formats(), supported,
                              drag.pixmap().size(), drag.hotSpot(),
                              drag.pixmap().toImage().pixelColor(drag.hotSpot())});
                return Qt::CopyAction;
            });
            // The probe reads the fixture's flag, not the events, so a test can let the two
            // disagree.
            view->setButtonProbe([this] { return buttonDown; });
        }
    }

    QString original(qint64 id) const { return QStringLiteral("/v1/media/%1/original").arg(id); }
    void press(qint64 id) {
        // Set before the event goes out, so code that runs while the press is delivered already
        // sees the button held.
        buttonDown = true;
        QTest::mousePress(window.get(), Qt::LeftButton, {}, squareCentre(tileFor(id)));
    }
    void moveBy(qint64 id, int distance) {
        // Two steps, as a hand would: a move event needs a position change to be delivered.
        const QPoint start = squareCentre(tileFor(id));
        // Integer division: a distance of 30 gives steps at 15 and 30, while a distance of 1 gives
        // 0 and 1.
        QTest::mouseMove(window.get(), start + QPoint(distance / 2, 0));
        QTest::mouseMove(window.get(), start + QPoint(distance, 0));
    }
    void release(qint64 id) {
        buttonDown = false;
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, squareCentre(tileFor(id)));
    }
    // Goes well past the platform's drag threshold and leaves the button down. A test that needs
    // the press to end calls release itself.
    void dragOut(qint64 id) {
        press(id);
        moveBy(id, 3 * QGuiApplication::styleHints()->startDragDistance());
    }

    FakePhone phone;
    QList<DragRecord> drags;
    bool buttonDown = false;
};

TEST_F(DragViewTest, PressFetchesTheOriginalOnce) {
    // The hold must be in place before the press, or the download could finish before
    // downloading() is looked at.
    phone.hold(original(1));
    press(1);
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_TRUE(model->originals()->downloading().contains(1));
    release(1); // the second prepare joins the running download
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));
    EXPECT_EQ(phone.count(original(1)), 1);
    EXPECT_EQ(phone.count(original(2)), 0);
    EXPECT_TRUE(drags.isEmpty());
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
}

TEST_F(DragViewTest, DragImageIsThePictureTheTileShows) {
    DragView* view = dragViewOf(tileFor(1));
    // The tile hands its picture over once it shows it, so the drag needs no cache.
    ASSERT_TRUE(waitUntil([&] { return !view->preview().isNull(); }));
    // The mask keeps the low 24 bits, so 0x9E3779B1 becomes 0x3779B1, and 0xff000000 makes the
    // colour opaque.
    const QColor thumbnailColour = QColor::fromRgb(QRgb(0xff000000 | (2654435761u & 0xffffff)));
    const QImage preview = view->preview();
    EXPECT_EQ(preview.pixelColor(preview.width() / 2, preview.height() / 2).rgb(),
              thumbnailColour.rgb());

    press(1);
    release(1);
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));
    // With the original saved, the drag below need not wait. With the thumbnail cache emptied, its
    // image can only match if the view kept its own picture.
    model->thumbnails()->clear();
    dragOut(1);
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0].centre.rgb(), thumbnailColour.rgb());
    release(1);
}

TEST_F(DragViewTest, DoubleClickRevealsTheOriginal) {
    // One double click must lead to one reveal and one request, although the gesture contains
    // presses that ask for the original too.
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, squareCentre(tileFor(2)));
    ASSERT_TRUE(waitUntil([&] { return !files->revealed.isEmpty(); }));
    ASSERT_EQ(files->revealed.size(), 1);
    EXPECT_EQ(files->revealed[0], model->originals()->savedFile(2).value_or(QUrl()));
    EXPECT_EQ(phone.count(original(2)), 1);
}

TEST_F(DragViewTest, DragOfACachedFileStartsAtOnceWithCopyOnly) {
    // A plain click saves the file first, so the later drag is recorded by the time dragOut
    // returns and needs no waitUntil.
    press(1);
    release(1);
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));
    const QUrl file = model->originals()->savedFile(1).value_or(QUrl());

    dragOut(1);
    ASSERT_EQ(drags.size(), 1);
    EXPECT_EQ(drags[0].urls, QList<QUrl>{file});
    EXPECT_TRUE(file.isLocalFile());
    EXPECT_EQ(drags[0].formats, QStringList{QStringLiteral("text/uri-list")});
    // Offering copy alone keeps a drop target from asking to move the file out of the download
    // folder.
    EXPECT_EQ(drags[0].supported, Qt::DropActions(Qt::CopyAction));
    // The drag image is the square, held in the middle.
    QQuickItem* square = part(tileFor(1), "square");
    EXPECT_EQ(drags[0].imageSize, QSize(int(square->width()), int(square->height())));
    // Halves are taken after truncation to int: a square 161 wide puts the hot spot at 80.
    EXPECT_EQ(drags[0].hotSpot, QPoint(int(square->width()) / 2, int(square->height()) / 2));
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());

    // Many moves in one press: one attempt.
    moveBy(1, 40);
    moveBy(1, 60);
    EXPECT_EQ(drags.size(), 1);
    release(1);
    EXPECT_EQ(phone.count(original(1)), 1);
}

TEST_F(DragViewTest, ShortMoveIsAClick) {
    press(2);
    // A single pixel stays under the drag threshold, so the press still fetches but neither a drag
    // nor a hint may follow.
    moveBy(2, 1);
    release(2);
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(2); }));
    EXPECT_TRUE(drags.isEmpty());
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
}

TEST_F(DragViewTest, WaitWhileHeldThenDrags) {
    phone.hold(original(1));
    dragOut(1);
    ASSERT_TRUE(phone.waitForHeld());
    EXPECT_EQ(model->drag()->dragMessage(), preparing);
    EXPECT_TRUE(drags.isEmpty());
    phone.release();
    // No mouse event is sent after the reply is let go. The waiting drag resumes by itself and
    // starts because the probe still says the button is down.
    ASSERT_TRUE(waitUntil([&] { return !drags.isEmpty(); }));
    EXPECT_EQ(drags[0].urls, QList<QUrl>{model->originals()->savedFile(1).value_or(QUrl())});
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    EXPECT_EQ(phone.count(original(1)), 1);
}

TEST_F(DragViewTest, WaitEndingAfterReleaseSaysReady) {
    phone.hold(original(1));
    dragOut(1);
    ASSERT_TRUE(phone.waitForHeld());
    release(1);
    // Letting go does not change the hint. It switches to the ready text only once the download
    // has ended.
    EXPECT_EQ(model->drag()->dragMessage(), preparing);
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->drag()->dragMessage() == readyText; }));
    EXPECT_TRUE(drags.isEmpty());

    // The next drag starts at once.
    dragOut(1);
    EXPECT_EQ(drags.size(), 1);
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    release(1);
}

TEST_F(DragViewTest, ButtonUpWithoutTheReleaseEventSaysReady) {
    // The button came up somewhere the window never heard of: the live state decides.
    phone.hold(original(1));
    dragOut(1);
    ASSERT_TRUE(phone.waitForHeld());
    // Only the flag changes and no release event is sent, so a view that relied on events alone
    // would start a drag here.
    buttonDown = false;
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->drag()->dragMessage() == readyText; }));
    EXPECT_TRUE(drags.isEmpty());
}

TEST_F(DragViewTest, FailedDownloadClearsTheHint) {
    phone.replyWith(original(1), FakePhone::error(500, QStringLiteral("Disk on fire.")));
    dragOut(1);
    // The failure itself is the footer's to show.
    ASSERT_TRUE(waitUntil([&] { return !model->session()->message().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return model->drag()->dragMessage().isEmpty(); }));
    EXPECT_TRUE(drags.isEmpty());
    release(1);
}

TEST_F(DragViewTest, UnusableFolderEndsThePressAndTheDragWithTheSystemsText) {
    // A regular file where Downloads/Orrila should be.
    QFile blocker(folder());
    // Opening for writing creates the file and would fail if the folder already existed, so this
    // has to come before any download.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    dragOut(1);
    ASSERT_TRUE(waitUntil([&] { return !model->session()->message().isEmpty(); }));
    EXPECT_EQ(model->session()->message(), folder() + QStringLiteral(": Not a directory"));
    ASSERT_TRUE(waitUntil([&] { return model->drag()->dragMessage().isEmpty(); }));
    release(1);
    EXPECT_TRUE(drags.isEmpty());
    // No request reached the phone: the folder problem ends the attempt before anything is
    // fetched.
    EXPECT_EQ(phone.count(original(1)), 0);
    EXPECT_TRUE(model->originals()->downloading().isEmpty());
}

// The button is down again when the first wait ends, so the probe alone cannot tell the old press
// from the new one. The view has to know that the wait belongs to an earlier press.
TEST_F(DragViewTest, StaleContinuationAfterANewPressDoesNothing) {
    phone.hold(original(1));
    dragOut(1);
    ASSERT_TRUE(phone.waitForHeld());
    release(1);
    press(1); // new press: clears the hint, keeps holding without moving
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));
    QTest::qWait(50); // the continuation resumes one turn later
    EXPECT_TRUE(drags.isEmpty());
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
    release(1);
}

TEST_F(DragViewTest, StaleContinuationForAnotherItemDoesNothing) {
    phone.hold(original(1));
    dragOut(1);
    ASSERT_TRUE(phone.waitForHeld());
    // The surface now stands for another item (a rebuilt tile).
    dragViewOf(tileFor(1))->setMedia(phone.media[1]);
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));
    QTest::qWait(50);
    EXPECT_TRUE(drags.isEmpty());
    // The hint is left as it was, which shows that the outdated continuation did not touch the
    // message either.
    EXPECT_EQ(model->drag()->dragMessage(), preparing);
}

TEST_F(DragViewTest, AnotherPhoneEndsTheWait) {
    phone.hold(original(1));
    dragOut(1);
    ASSERT_TRUE(phone.waitForHeld());
    FakePhone other(true);
    // The selection changes while the reply is still held, so the answer arrives for a phone that
    // is no longer selected.
    model->select(other.phone(QStringLiteral("p2")));
    phone.release();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->downloading().isEmpty(); }));
    QTest::qWait(50);
    EXPECT_TRUE(drags.isEmpty());
    EXPECT_TRUE(model->drag()->dragMessage().isEmpty());
}

TEST_F(DragViewTest, MenuAndAccessibilityActions) {
    DragView* view = dragViewOf(tileFor(2));
    EXPECT_TRUE(view->accessibilityPress());
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(2); }));
    view->revealInFileManager();
    ASSERT_TRUE(waitUntil([&] { return files->revealed.size() == 1; }));
    // The reveal used the copy that the accessibility press had saved, so there is still one
    // request.
    EXPECT_EQ(phone.count(original(2)), 1);

    view = dragViewOf(tileFor(1));
    view->downloadOriginal();
    ASSERT_TRUE(waitUntil([&] { return model->originals()->isSaved(1); }));

    // Without a model every action does nothing.
    view->setModel(nullptr);
    EXPECT_FALSE(view->accessibilityPress());
}

TEST_F(DragViewTest, RightClickOffersTheTileActions) {
    QTest::mouseClick(window.get(), Qt::RightButton, {}, squareCentre(tileFor(2)));
    QObject* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The menu is searched for by class name and counts only once its opened property is true,
        // as it may take several turns to appear.
        for (QObject* object : grid->findChildren<QObject*>())
            if (object->inherits("QQuickMenu") && object->property("opened").toBool())
                menu = object;
        return menu != nullptr;
    }));
    QStringList titles;
    QObject* showInFolder = nullptr;
    for (QObject* item : menu->findChildren<QObject*>()) {
        if (!item->inherits("QQuickMenuItem"))
            continue;
        titles.append(item->property("text").toString());
        if (titles.constLast() == QStringLiteral("Show in Folder"))
            showInFolder = item;
    }
    // The list is compared in order, so moving a menu entry fails this as surely as renaming one.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Download original"), QStringLiteral("Preview"),
                                   QStringLiteral("Show in Folder")}));
    ASSERT_NE(showInFolder, nullptr);
    // Emits the item's signal by name, as choosing it would, without needing its position on
    // screen.
    QMetaObject::invokeMethod(showInFolder, "triggered");
    ASSERT_TRUE(waitUntil([&] { return files->revealed.size() == 1; }));
    EXPECT_EQ(files->revealed[0], model->originals()->savedFile(2).value_or(QUrl()));
    EXPECT_TRUE(drags.isEmpty());
}
