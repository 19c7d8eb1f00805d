import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The window's header: the phone menu and the phone's model, and while paired the tab picker
// (its segments are the tab table's titles), the refresh button and the More menu.
RowLayout {
    id: header

    required property BrowserModel browserModel
    // The chosen tab (ViewRules.BrowserTab) and whether its refresh may run now.
    required property int tab
    required property bool refreshEnabled
    signal tabPicked(int index)
    signal refreshRequested()
    // Another phone is about to be selected (or the selected one forgotten).
    signal selecting()

    readonly property var selectedPhone: browserModel.session.selected
    readonly property bool hasSelection: selectedPhone !== undefined && selectedPhone !== null

    spacing: 12

    Button {
        id: phoneButton

        objectName: "phoneMenuButton"
        function accessiblePressAction() { if (enabled) clicked() }
        // The whole name shows while the caption can give way; a name longer than the room
        // beside the paired phone's controls is cut, so those controls stay in the window.
        // Whole points: the layout rounds, and a fraction short would cut the name.
        Layout.fillWidth: true
        Layout.preferredWidth: Math.ceil(implicitWidth)
        Layout.maximumWidth: Math.ceil(implicitWidth)
        Layout.minimumWidth: Math.min(Math.ceil(implicitWidth), 96)
        text: header.hasSelection ? ViewRules.inertText(header.selectedPhone.name)
                                  : qsTr("Find Phone")
        icon.source: "image://symbol/iphone"
        icon.color: palette.buttonText
        enabled: header.browserModel.session.phones.length > 0
        Accessible.name: header.hasSelection ? header.selectedPhone.name : qsTr("Find Phone")
        Accessible.role: Accessible.ButtonMenu
        onClicked: {
            phoneMenuLoader.active = true;
            phoneMenuLoader.item.popup(phoneButton, 0, phoneButton.height);
        }

        // Made when first opened.
        Loader {
            id: phoneMenuLoader

            active: false
            sourceComponent: Menu {
                id: phoneMenu

                objectName: "phoneMenu"

                Instantiator {
                    model: header.browserModel.session.phones
                    onObjectAdded: (index, object) => phoneMenu.insertItem(index, object)
                    onObjectRemoved: (index, object) => phoneMenu.removeItem(object)

                    MenuItem {
                        required property var modelData

                        objectName: "phone." + modelData.id
                        Accessible.onPressAction: if (enabled) clicked()
                        text: ViewRules.inertText(modelData.displayName)
                        Accessible.name: modelData.displayName
                        onTriggered: {
                            header.selecting();
                            header.browserModel.select(modelData);
                        }
                    }
                }
            }
        }
    }

    Label {
        id: modelLabel

        objectName: "modelLabel"
        // Only the room left over, down to nothing: it gives way before the name does.
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        elide: Text.ElideRight
        textFormat: Text.PlainText
        visible: header.hasSelection && header.selectedPhone.modelLabelText !== ""
        text: header.hasSelection ? header.selectedPhone.modelLabelText : ""
        font.pixelSize: Theme.captionSize
        color: Theme.secondary
    }

    Item {
        visible: !modelLabel.visible
        Layout.fillWidth: true
    }

    // The controls of a paired phone, made while one is: the searching window starts without
    // them.
    Loader {
        id: controls

        active: header.browserModel.session.paired
        visible: active

        sourceComponent: RowLayout {
            spacing: 12

            SegmentedPicker {
                objectName: "sectionPicker"
                width: 240
                Layout.preferredWidth: 240
                label: qsTr("Section")
                titles: ViewRules.tabs.map(row => row.title)
                currentIndex: header.tab
                onPicked: index => header.tabPicked(index)
            }

            Button {
                objectName: "refreshButton"
                function accessiblePressAction() { if (enabled) clicked() }
                implicitWidth: implicitHeight + 8
                enabled: header.refreshEnabled
                display: AbstractButton.IconOnly
                icon.source: "image://symbol/arrow.clockwise"
                icon.color: palette.buttonText
                Accessible.name: qsTr("Refresh")
                onClicked: header.refreshRequested()

                BelowToolTip {
                    objectName: "refreshTip"
                    text: qsTr("Refresh. Nothing polls in the background.")
                    visible: parent.hovered
                    delay: 600
                }
            }

            ToolButton {
                id: moreButton

                objectName: "moreButton"
                function accessiblePressAction() { if (enabled) clicked() }
                display: AbstractButton.IconOnly
                icon.source: "image://symbol/ellipsis"
                icon.color: palette.buttonText
                Accessible.name: qsTr("More")
                Accessible.role: Accessible.ButtonMenu
                onClicked: {
                    moreMenuLoader.active = true;
                    moreMenuLoader.item.popup(moreButton, 0, moreButton.height);
                }

                // Made when first opened.
                Loader {
                    id: moreMenuLoader

                    active: false
                    sourceComponent: Menu {
                        MenuItem {
                            objectName: "showDownloads"
                            Accessible.onPressAction: if (enabled) clicked()
                            text: qsTr("Show Downloads")
                            Accessible.name: text
                            onTriggered: header.browserModel.originals.showDownloads()
                        }

                        MenuItem {
                            objectName: "forgetPhone"
                            Accessible.onPressAction: if (enabled) clicked()
                            text: qsTr("Forget This Phone")
                            Accessible.name: text
                            onTriggered: forgetDialog.ask()
                        }
                    }
                }
            }
        }
    }

    // Forgetting cannot be undone without the phone's code: it is asked first.
    Dialog {
        id: forgetDialog

        // The phone asked about: the answer applies to it alone, should the selection move.
        property string phoneId: ""
        property string phoneName: ""

        function ask() {
            phoneId = header.selectedPhone.id;
            phoneName = header.selectedPhone.name;
            open();
        }

        objectName: "forgetDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, parent ? parent.width - 40 : 420)
        modal: true
        title: qsTr("Forget %1?").arg(ViewRules.inertText(phoneName))
        closePolicy: Popup.CloseOnEscape
        onOpened: cancelForget.forceActiveFocus()

        Label {
            objectName: "forgetExplanation"
            width: forgetDialog.availableWidth
            wrapMode: Text.Wrap
            text: qsTr("The pairing with this phone is removed from this computer. To connect again, you need the code shown on the phone.")
        }

        footer: DialogButtonBox {
            Button {
                id: cancelForget

                objectName: "cancelForget"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
            Button {
                objectName: "confirmForget"
                function accessiblePressAction() { if (enabled) clicked() }
                text: qsTr("Forget")
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
        }

        onAccepted: {
            if (!header.hasSelection || header.selectedPhone.id !== phoneId)
                return;
            header.selecting();
            header.browserModel.forgetSelectedPhone();
        }
    }
}
