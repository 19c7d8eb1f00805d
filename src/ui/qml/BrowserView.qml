import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The window's content: header, the content chosen by the model's state and the tab, footer.
Rectangle {
    id: browserView

    required property BrowserModel browserModel
    // View state, kept for the window's life.
    property string code: ""
    // The photos tab's media filter, in segment order: all, photos, videos.
    property int filter: 0
    property int tab: ViewRules.BrowserTab.photos

    readonly property int minimumWidth: 600
    readonly property int minimumHeight: 400

    readonly property var selectedPhone: browserModel.session.selected
    readonly property bool hasSelection: selectedPhone !== undefined && selectedPhone !== null
    readonly property int content: ViewRules.content(hasSelection, browserModel.session.paired, tab)
    readonly property bool refreshEnabled: ViewRules.refreshEnabled(tab, browserModel.session.busy,
                                                                browserModel.sms.smsBusy,
                                                                browserModel.clipboard.clipboardBusy)
    readonly property bool working: browserModel.session.busy || browserModel.sms.smsBusy
                                    || browserModel.clipboard.clipboardBusy
                                    || browserModel.originals.downloadingCount > 0
    property bool workedOnce: false

    onWorkingChanged: if (working) workedOnce = true

    function refreshShownTab() {
        switch (ViewRules.refreshAction(tab)) {
        case ViewRules.RefreshAction.receiveClipboard:
            browserModel.clipboard.transferClipboard(ClipboardTransfer.ClipboardAction.receive);
            break;
        case ViewRules.RefreshAction.refreshSms:
            browserModel.sms.refreshSms();
            break;
        default:
            browserModel.media.refresh();
        }
    }

    objectName: "browserView"
    implicitWidth: minimumWidth
    implicitHeight: minimumHeight
    color: Theme.windowBackground

    Shortcut {
        objectName: "refreshShortcut"
        sequence: "Ctrl+R"
        enabled: browserView.browserModel.session.paired && browserView.refreshEnabled
        onActivated: browserView.refreshShownTab()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: header

            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 12

            Button {
                id: phoneButton

                objectName: "phoneMenuButton"
                function accessiblePressAction() { if (enabled) clicked() }
                // The whole name always shows: the caption gives way instead.
                Layout.minimumWidth: implicitWidth
                text: browserView.hasSelection ? ViewRules.inertText(browserView.selectedPhone.name)
                                               : qsTr("Find phone")
                icon.source: "image://symbol/iphone"
                icon.color: palette.buttonText
                enabled: browserView.browserModel.session.phones.length > 0
                Accessible.name: browserView.hasSelection ? browserView.selectedPhone.name
                                                          : qsTr("Find phone")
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
                            model: browserView.browserModel.session.phones
                            onObjectAdded: (index, object) => phoneMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => phoneMenu.removeItem(object)

                            MenuItem {
                                required property var modelData

                                objectName: "phone." + modelData.id
                                Accessible.onPressAction: if (enabled) clicked()
                                text: ViewRules.inertText(modelData.displayName)
                                Accessible.name: modelData.displayName
                                onTriggered: {
                                    browserView.code = "";
                                    browserView.browserModel.select(modelData);
                                }
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "modelLabel"
                // The one part of the header that may shrink, down to nothing.
                Layout.fillWidth: true
                Layout.maximumWidth: implicitWidth
                elide: Text.ElideRight
                textFormat: Text.PlainText
                visible: browserView.hasSelection && browserView.selectedPhone.modelLabelText !== ""
                text: browserView.hasSelection ? browserView.selectedPhone.modelLabelText : ""
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
            }

            Item {
                Layout.fillWidth: true
            }

            // The controls of a paired phone, made while one is: the searching window starts
            // without them.
            Loader {
                active: browserView.browserModel.session.paired
                visible: active

                sourceComponent: RowLayout {
                    spacing: 12

                    SegmentedPicker {
                        objectName: "sectionPicker"
                        width: 240
                        Layout.preferredWidth: 240
                        label: qsTr("Section")
                        titles: [qsTr("Photos"), qsTr("SMS"), qsTr("Clipboard")]
                        currentIndex: browserView.tab
                        onPicked: index => browserView.tab = index
                    }

                    Button {
                        objectName: "refreshButton"
                        function accessiblePressAction() { if (enabled) clicked() }
                        implicitWidth: implicitHeight + 8
                        enabled: browserView.refreshEnabled
                        display: AbstractButton.IconOnly
                        icon.source: "image://symbol/arrow.clockwise"
                        icon.color: palette.buttonText
                        Accessible.name: qsTr("Refresh")
                        ToolTip.text: qsTr("Refresh. Nothing polls in the background.")
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: browserView.refreshShownTab()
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
                                    text: qsTr("Show downloads")
                                    Accessible.name: text
                                    onTriggered: browserView.browserModel.originals.showDownloads()
                                }

                                MenuItem {
                                    objectName: "forgetPhone"
                                    Accessible.onPressAction: if (enabled) clicked()
                                    text: qsTr("Forget This Phone")
                                    Accessible.name: text
                                    onTriggered: {
                                        browserView.code = "";
                                        browserView.browserModel.forgetSelectedPhone();
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        Divider {}

        Loader {
            id: contentLoader

            // Each view is read when it is shown, so that starting reads only the first one.
            readonly property int shown: browserView.content

            function show() {
                const common = { browserModel: browserView.browserModel };
                switch (shown) {
                case ViewRules.Content.emptyState:
                    setSource("EmptyState.qml", common);
                    break;
                case ViewRules.Content.pairView:
                    setSource("PairView.qml", Object.assign(common, {
                        code: Qt.binding(() => browserView.code)
                    }));
                    break;
                case ViewRules.Content.clipboardTab:
                    setSource("ClipboardTab.qml", common);
                    break;
                case ViewRules.Content.smsTab:
                    setSource("SmsView.qml", common);
                    break;
                default:
                    setSource("PhotosTab.qml", Object.assign(common, {
                        filter: Qt.binding(() => browserView.filter)
                    }));
                }
            }

            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onShownChanged: show()
            Component.onCompleted: show()

            Connections {
                target: contentLoader.item
                ignoreUnknownSignals: true

                function onCodeEdited(newCode) {
                    browserView.code = newCode;
                }

                function onFilterPicked(index) {
                    browserView.filter = index;
                }
            }
        }

        Divider {}

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 10
            Layout.bottomMargin: 10

            Label {
                id: footerText

                objectName: "footerText"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                text: ViewRules.footerText(browserView.tab, browserView.browserModel.session.paired,
                                           browserView.browserModel.sms.watching,
                                           browserView.browserModel.session.message,
                                           browserView.browserModel.drag.dragMessage,
                                           browserView.browserModel.session.mode)
                color: ViewRules.footerWarns(browserView.tab, browserView.browserModel.session.paired,
                                             browserView.browserModel.session.message) ? Theme.warning
                                                                                : Theme.secondary
                font.pixelSize: Theme.footerSize
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                // Read through the status bar below, whose name changes are announced.
                Accessible.ignored: true

                Item {
                    anchors.fill: parent
                    Accessible.role: Accessible.StatusBar
                    Accessible.name: footerText.text
                    Accessible.ignored: footerText.text === ""
                }
            }

            // Made the first time there is work and kept, hidden (so standing still) between:
            // the window starts without it, and every page or refresh does not build one anew.
            Loader {
                active: browserView.workedOnce || browserView.working
                visible: browserView.working

                sourceComponent: SmallBusyIndicator {
                    objectName: "footerProgress"
                    Accessible.name: qsTr("Working")
                }
            }
        }
    }
}
