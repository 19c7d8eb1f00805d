// The window through Qt's accessibility interfaces, in process, as the bridge to the accessibility
// bus calls them: the states the acceptance test over the bus (one simulated phone, no identity
// change, no menu opened by key) does not reach. Every control on screen has a name, every
// button, tab and menu item offers exactly one Press, and Press does what a click does.
#include "support/WindowFixture.h"

#include "model/PhoneIdentities.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QSignalSpy>

namespace {

bool pressable(QAccessible::Role role) {
    return role == QAccessible::Button || role == QAccessible::MenuItem ||
           role == QAccessible::PageTab || role == QAccessible::CheckBox;
}

bool needsName(QAccessible::Role role) {
    return pressable(role) || role == QAccessible::EditableText || role == QAccessible::List ||
           role == QAccessible::ListItem || role == QAccessible::PageTabList ||
           role == QAccessible::ScrollBar || role == QAccessible::Animation;
}

// Controls on screen without a name, and pressable ones without exactly one Press.
void collectFaults(QAccessibleInterface* node, QStringList& faults) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        if (child == nullptr || child->state().invisible)
            continue;
        const QString name = child->text(QAccessible::Name);
        const QAccessible::Role role = child->role();
        if (needsName(role) && name.isEmpty())
            faults << QStringLiteral("a control of role %1 has no name").arg(int(role));
        if (pressable(role)) {
            QAccessibleActionInterface* actions = child->actionInterface();
            const QStringList names = actions != nullptr ? actions->actionNames() : QStringList();
            if (names.count(QAccessibleActionInterface::pressAction()) != 1)
                faults << name + QStringLiteral(" offers ") + names.join(QLatin1Char(','));
        }
        collectFaults(child, faults);
    }
}

} // namespace

class AccessibleActionsTest : public WindowFixture {
protected:
    void SetUp() override {
        // As with a screen reader running: Qt Quick's controls fill in their names only then.
        QAccessible::setActive(true);
        WindowFixture::SetUp();
    }
    void TearDown() override {
        WindowFixture::TearDown();
        QAccessible::setActive(false);
    }

    [[nodiscard]] QStringList faults() {
        settle();
        QStringList found;
        collectFaults(QAccessible::queryAccessibleInterface(window), found);
        return found;
    }

    // The Press action of the shown item with this objectName.
    bool press(const QString& name) {
        QQuickItem* target = item(name);
        if (target == nullptr || !target->isVisible())
            return false;
        QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(target);
        if (interface == nullptr || interface->actionInterface() == nullptr)
            return false;
        interface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }

    // Types the code as a screen reader does: through the field's editable text.
    void pairThroughInterfaces(FakePhone& phone) {
        advertise(phone.phone());
        ASSERT_EQ(contentName(), "pairView");
        QAccessibleInterface* field =
            QAccessible::queryAccessibleInterface(item(QStringLiteral("codeField")));
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(field->role(), QAccessible::EditableText);
        ASSERT_NE(field->editableTextInterface(), nullptr) << "the code field is read-only";
        field->editableTextInterface()->insertText(0, QStringLiteral("12 34-56"));
        EXPECT_EQ(field->text(QAccessible::Value), "123456"); // cleaned as typing is
        EXPECT_EQ(faults(), QStringList());
        ASSERT_TRUE(press(QStringLiteral("connectButton")));
        ASSERT_TRUE(
            waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    }
};

TEST_F(AccessibleActionsTest, ChangedIdentityIsComparedAndTrustedThroughPressActions) {
    FakePhone phone;
    pairThroughInterfaces(phone);
    EXPECT_EQ(faults(), QStringList());
    const QString old = phone.phone().fingerprint;

    FakePhone reinstalled(true);
    advertise(reinstalled.phone());
    ASSERT_EQ(contentName(), "pairView");
    // Refused as it appears: offered for trust, with no Connect to press.
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("trustIdentityButton")); }));
    EXPECT_FALSE(isEnabled(QStringLiteral("connectButton")));

    QObject* dialog = find(QStringLiteral("trustIdentityDialog"));
    ASSERT_NE(dialog, nullptr);
    const auto opened = [&] {
        return waitUntil([&] { return dialog->property("opened").toBool(); });
    };
    const auto closed = [&] {
        return waitUntil([&] { return !dialog->property("visible").toBool(); });
    };

    ASSERT_TRUE(press(QStringLiteral("trustIdentityButton")));
    ASSERT_TRUE(opened());
    EXPECT_EQ(faults(), QStringList());
    ASSERT_TRUE(press(QStringLiteral("cancelTrustButton")));
    ASSERT_TRUE(closed());
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), old);

    // The code typed as a screen reader does, then trusted: it pairs with no press of Connect.
    QAccessibleInterface* field =
        QAccessible::queryAccessibleInterface(item(QStringLiteral("codeField")));
    ASSERT_NE(field, nullptr);
    field->editableTextInterface()->insertText(0, reinstalled.code);
    ASSERT_TRUE(press(QStringLiteral("trustIdentityButton")));
    ASSERT_TRUE(opened());
    ASSERT_TRUE(press(QStringLiteral("confirmTrustButton")));
    ASSERT_TRUE(closed());
    ASSERT_TRUE(waitUntil([&] { return model->session()->paired() && !model->session()->busy(); }));
    EXPECT_TRUE(model->session()->message().isEmpty());
    EXPECT_EQ(PhoneIdentities::remembered(QStringLiteral("p1")), reinstalled.phone().fingerprint);
}

TEST_F(AccessibleActionsTest, TileMenuItemsAnswerPress) {
    FakePhone phone;
    phone.media = {FakePhone::item(3), FakePhone::item(2), FakePhone::item(1)};
    pairThroughInterfaces(phone);
    ASSERT_TRUE(waitUntil(
        [&] { return item(QStringLiteral("mediaGrid"))->property("count").toInt() == 3; }));

    // The Menu key on the focused tile opens its menu; its items answer Press.
    item(QStringLiteral("gridView"))->forceActiveFocus();
    key(Qt::Key_Right);
    QObject* preview = find(QStringLiteral("preview"));
    key(Qt::Key_Menu);
    ASSERT_TRUE(waitUntil([&] { return isShown(QStringLiteral("previewItem")); }));
    EXPECT_EQ(faults(), QStringList());
    ASSERT_TRUE(press(QStringLiteral("previewItem")));
    EXPECT_TRUE(waitUntil([&] { return preview->property("open").toBool(); }));
    // The closing menu leaves the focus where the preview put it: on its picture.
    ASSERT_TRUE(waitUntil([&] { return !isShown(QStringLiteral("previewItem")); }));
    settle();
    QQuickItem* focus = window->activeFocusItem();
    EXPECT_EQ(focus ? focus->objectName() : QString(), QStringLiteral("previewPicture"));
}

// A status is a notification said once per new text (a screen reader speaks it wherever its
// focus is); empty, it is not in the tree.
TEST_F(AccessibleActionsTest, StatusIsAnnouncedOnceWhenItChanges) {
    FakePhone phone;
    phone.code = QStringLiteral("654321");
    advertise(phone.phone());
    // The pairing's refusal is said where it shows, beside the code field.
    QQuickItem* announcement = item(QStringLiteral("codeErrorAnnouncement"));
    ASSERT_NE(announcement, nullptr);
    QSignalSpy said(announcement, SIGNAL(said(QString)));
    const auto listed = [&] {
        QAccessibleInterface* footer =
            QAccessible::queryAccessibleInterface(announcement->parentItem());
        for (QAccessibleInterface* node = footer; node != nullptr; node = node->parent())
            for (int i = 0; i < node->childCount(); ++i)
                if (node->child(i)->object() == announcement)
                    return node->child(i);
        return static_cast<QAccessibleInterface*>(nullptr);
    };
    EXPECT_EQ(listed(), nullptr) << "an empty announcement is in the tree";

    typeInto(QStringLiteral("codeField"), QStringLiteral("123456"));
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    ASSERT_TRUE(waitUntil([&] { return said.count() == 1; }));
    QAccessibleInterface* shown = listed();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->role(), QAccessible::Notification);
    EXPECT_EQ(shown->text(QAccessible::Name), model->session()->message());
    EXPECT_EQ(said.at(0).at(0).toString(), model->session()->message());

    // Another code typed takes the refusal away and says nothing new; the next try says its
    // refusal again.
    typeInto(QStringLiteral("codeField"), QStringLiteral("\b1"));
    settle();
    EXPECT_EQ(said.count(), 1);
    ASSERT_TRUE(click(QStringLiteral("connectButton")));
    EXPECT_TRUE(waitUntil([&] { return said.count() == 2; }));
}
