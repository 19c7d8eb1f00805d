// The shipped window on an X server of the test's own, at its narrowest and at a wide size, with
// the longest phone names a phone can advertise: every control the user needs lies wholly inside
// the window and over no other, and the grid shows only whole columns. Where tooltips show, and
// the desktop's keys for quitting and for closing the window.
//
// Run from ctest (offscreen), the test starts Xvfb and runs its X half in a child process on that
// display; run under an X display with QT_QPA_PLATFORM=xcb, the X half runs directly.

#include "support/PrivateXServer.h"
#include "support/WindowFixture.h"

#include <QGuiApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

const char* childFlag = "ORRILA_WINDOW_LAYOUT_CHILD";

// A TXT string carries at most 255 bytes, "name=" among them: the longest name in UTF-8.
QString longestName(const QString& unit) {
    const qsizetype room = 255 - qsizetype(sizeof("name=") - 1);
    return unit.repeated(room / unit.toUtf8().size());
}

struct LayoutCase {
    const char* label;
    int width;
    QString name;
};

void PrintTo(const LayoutCase& layout, std::ostream* out) {
    *out << layout.label;
}

QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QRectF& rect) {
    return QStringLiteral("(%1, %2) %3 x %4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
}

} // namespace

class UnderX : public WindowFixture {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb); "
                            "WindowLayoutXvfb runs this under its own Xvfb";
        WindowFixture::SetUp();
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); }));
    }

    // Pairs with a phone of this name and many items, at this width, the grid shown.
    void pairAt(FakePhone& phone, const QString& name, int width) {
        for (qint64 id = 1; id <= 40; ++id)
            phone.media.append(FakePhone::item(id));
        phone.pageSize = 100;
        Phone named = phone.phone();
        named.name = name;
        named.model = QStringLiteral("Tab 7 Ultra");
        model->select(named);
        model->session()->pair(phone.code);
        ASSERT_TRUE(
            waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
        window->resize(width, 650);
        ASSERT_TRUE(waitUntil([&] { return window->width() == width; }));
        ASSERT_TRUE(waitUntil([&] {
            const QQuickItem* grid = item(QStringLiteral("mediaGrid"));
            return grid != nullptr && grid->property("count").toInt() == 40;
        }));
        settle();
    }

    // The grid's tile of this item, if it is built.
    QQuickItem* tileAt(int index) {
        QVariant tile;
        QMetaObject::invokeMethod(item(QStringLiteral("mediaGrid")), "tileAt",
                                  Q_RETURN_ARG(QVariant, tile), Q_ARG(QVariant, index));
        return tile.value<QQuickItem*>();
    }

    // Each named item is shown, lies wholly inside the window and over none of the others.
    void expectInsideApart(const QStringList& names) {
        const QRectF bounds(0, 0, window->width(), window->height());
        QList<QRectF> placed;
        for (const QString& name : names) {
            const QQuickItem* control = item(name);
            ASSERT_NE(control, nullptr) << name.toStdString();
            EXPECT_TRUE(isShown(name)) << name.toStdString();
            const QRectF rect = sceneRect(control);
            EXPECT_FALSE(rect.isEmpty()) << name.toStdString();
            EXPECT_TRUE(bounds.contains(rect))
                << name.toStdString() << " at " << describe(rect).toStdString() << " in "
                << window->width() << " x " << window->height();
            for (qsizetype i = 0; i < placed.size(); ++i)
                EXPECT_FALSE(placed[i].intersects(rect))
                    << name.toStdString() << " over " << names[i].toStdString();
            placed.append(rect);
        }
    }
};

class WindowLayoutUnderX : public UnderX, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(WindowLayoutUnderX, EveryControlAndWholeColumnsFit) {
    FakePhone phone;
    pairAt(phone, GetParam().name, GetParam().width);

    // The phone's name gives way to the controls of the paired phone.
    expectInsideApart({QStringLiteral("phoneMenuButton"), QStringLiteral("sectionPicker"),
                       QStringLiteral("refreshButton"), QStringLiteral("moreButton")});

    // Only whole columns, each tile inside the window and clear of the scroll bar.
    const QQuickItem* grid = item(QStringLiteral("mediaGrid"));
    const QQuickItem* view = item(QStringLiteral("gridView"));
    const int columns = grid->property("columns").toInt();
    const qreal cell = view->property("cellWidth").toReal();
    EXPECT_GE(columns, GetParam().width >= 1440 ? 6 : 3);
    EXPECT_LE(columns * cell, view->width());
    EXPECT_TRUE(sceneRect(grid).contains(sceneRect(view)))
        << describe(sceneRect(view)).toStdString();
    const QQuickItem* scrollBar = item(QStringLiteral("gridScrollBar"));
    ASSERT_NE(scrollBar, nullptr);
    const QRectF bar = sceneRect(scrollBar);
    QSet<int> firstRow;
    for (int index = 0; index < columns; ++index) {
        QQuickItem* tile = tileAt(index);
        if (tile == nullptr || !tile->isVisible())
            continue;
        firstRow.insert(index);
        const QRectF rect = sceneRect(tile);
        EXPECT_LE(rect.right(), bar.left()) << describe(rect).toStdString();
        EXPECT_GE(rect.left(), 0);
    }
    EXPECT_EQ(firstRow.size(), columns);

    // The selection bar's controls.
    model->selection()->toggle(1);
    model->selection()->toggle(2);
    // Once the bar, shown now, has laid out its row.
    const QQuickItem* clear = item(QStringLiteral("clearSelection"));
    const QQuickItem* count = item(QStringLiteral("selectedCount"));
    ASSERT_TRUE(clear != nullptr && count != nullptr);
    ASSERT_TRUE(waitUntil([&] { return sceneRect(clear).left() > sceneRect(count).left(); }));
    expectInsideApart({QStringLiteral("selectedCount"), QStringLiteral("downloadSelected"),
                       QStringLiteral("clearSelection")});

    // The More menu's items.
    ASSERT_TRUE(click(QStringLiteral("moreButton")));
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("forgetPhone")); }));
    settle();
    expectInsideApart({QStringLiteral("showDownloads"), QStringLiteral("forgetPhone")});
}

INSTANTIATE_TEST_SUITE_P(
    LongestNames, WindowLayoutUnderX,
    ::testing::Values(LayoutCase{"narrowLatin", 600, longestName(QStringLiteral("W"))},
                      LayoutCase{"narrowCjk", 600, longestName(QStringLiteral(u"\u6F22"))},
                      LayoutCase{"wideLatin", 1440, longestName(QStringLiteral("W"))},
                      LayoutCase{"wideCjk", 1440, longestName(QStringLiteral(u"\u6F22"))}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.label; });

class WindowTooltipsUnderX : public UnderX {
protected:
    // Hovers the middle of `target` until the named tooltip shows; its drawn area in the window.
    QRectF hoverForTip(const QQuickItem* target, const QString& tipName) {
        const QPoint middle = sceneRect(target).center().toPoint();
        QTest::mouseMove(window, middle - QPoint(2, 2));
        QTest::mouseMove(window, middle);
        QObject* tip = nullptr;
        const bool shown = waitUntil([&] {
            tip = find(tipName);
            return tip != nullptr && tip->property("opened").toBool();
        });
        EXPECT_TRUE(shown) << tipName.toStdString();
        const auto* background = shown ? tip->property("background").value<QQuickItem*>() : nullptr;
        return background ? sceneRect(background) : QRectF();
    }
};

TEST_F(WindowTooltipsUnderX, TooltipsCoverNothingTheyExplain) {
    FakePhone phone;
    pairAt(phone, QStringLiteral("Desk"), 880);
    const QRectF bounds(0, 0, window->width(), window->height());
    const QRectF filter = sceneRect(item(QStringLiteral("filterPicker")));

    // A tile of the first row: not over the tile, its name or the filter above it.
    QQuickItem* firstTile = tileAt(0);
    ASSERT_NE(firstTile, nullptr);
    const QRectF tileTip = hoverForTip(firstTile, QStringLiteral("tileTip"));
    EXPECT_FALSE(tileTip.isEmpty());
    EXPECT_TRUE(bounds.contains(tileTip)) << describe(tileTip).toStdString();
    EXPECT_FALSE(tileTip.intersects(sceneRect(firstTile))) << describe(tileTip).toStdString();
    EXPECT_FALSE(tileTip.intersects(filter)) << describe(tileTip).toStdString();

    // Refresh's: not over the header's controls nor the filter.
    const QRectF refreshTip =
        hoverForTip(item(QStringLiteral("refreshButton")), QStringLiteral("refreshTip"));
    EXPECT_FALSE(refreshTip.isEmpty());
    EXPECT_TRUE(bounds.contains(refreshTip)) << describe(refreshTip).toStdString();
    for (const QString& name : {QStringLiteral("refreshButton"), QStringLiteral("moreButton"),
                                QStringLiteral("sectionPicker"), QStringLiteral("filterPicker")})
        EXPECT_FALSE(refreshTip.intersects(sceneRect(item(name))))
            << name.toStdString() << " under " << describe(refreshTip).toStdString();
}

class WindowKeysUnderX : public UnderX {};

TEST_F(WindowKeysUnderX, ControlQQuits) {
    QSignalSpy quit(engine.get(), &QQmlEngine::quit);
    key(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.count(), 1);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowKeysUnderX, ControlWClosesTheWindow) {
    QSignalSpy quit(engine.get(), &QQmlEngine::quit);
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(quit.count(), 0);
}

// From ctest: a private Xvfb, and the X half of this program run on it.
TEST(WindowLayoutXvfb, RunsUnderItsOwnXServer) {
    // The X half ran rather than skipped.
    if (const auto output =
            runXHalf(QStringLiteral("1600x1000x24"), childFlag, QStringLiteral("*UnderX*"))) {
        EXPECT_TRUE(output->contains(QStringLiteral("[  PASSED  ]")) &&
                    !output->contains(QStringLiteral("SKIPPED")))
            << output->toStdString();
    }
}
