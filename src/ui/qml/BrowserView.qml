import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The window's content: header, the content chosen by the model's state and the tab, footer.
Rectangle {
    id: view

    required property BrowserModel browserModel
    // View state, kept for the window's life.
    property string code: ""
    // The photos tab's media filter, in segment order: all, photos, videos.
    property int filter: 0
    property int tab: ViewRules.BrowserTab.photos

    readonly property int minimumWidth: 600
    readonly property int minimumHeight: 400

    readonly property var selectedPhone: browserModel.selected
    readonly property bool hasSelection: selectedPhone !== undefined && selectedPhone !== null
    readonly property int content: Shell.content(hasSelection, browserModel.paired, tab)
    readonly property bool refreshEnabled: Shell.refreshEnabled(tab, browserModel.busy,
                                                                browserModel.smsBusy,
                                                                browserModel.clipboardBusy)
    readonly property bool working: browserModel.busy || browserModel.smsBusy
                                    || browserModel.clipboardBusy
                                    || browserModel.downloadingCount > 0

    function refreshShownTab() {
        switch (Shell.refreshAction(tab)) {
        case ViewRules.RefreshAction.receiveClipboard:
            browserModel.transferClipboard(BrowserModel.ClipboardAction.receive);
            break;
        case ViewRules.RefreshAction.refreshSms:
            browserModel.refreshSms();
            break;
        default:
            browserModel.refresh();
        }
    }

    objectName: "browserView"
    implicitWidth: minimumWidth
    implicitHeight: minimumHeight
    color: Theme.windowBackground

    Shortcut {
        objectName: "refreshShortcut"
        sequence: "Ctrl+R"
        enabled: view.browserModel.paired && view.refreshEnabled
        onActivated: view.refreshShownTab()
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
                text: view.hasSelection ? view.selectedPhone.name : qsTr("Find phone")
                icon.source: "image://symbol/iphone"
                icon.color: palette.buttonText
                enabled: view.browserModel.phones.length > 0
                Accessible.name: text
                Accessible.role: Accessible.ButtonMenu
                onClicked: phoneMenu.popup(phoneButton, 0, phoneButton.height)

                Menu {
                    id: phoneMenu

                    objectName: "phoneMenu"

                    Instantiator {
                        model: view.browserModel.phones
                        onObjectAdded: (index, object) => phoneMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => phoneMenu.removeItem(object)

                        MenuItem {
                            required property var modelData

                            objectName: "phone." + modelData.id
                            text: modelData.displayName
                            Accessible.name: text
                            onTriggered: {
                                view.code = "";
                                view.browserModel.select(modelData);
                            }
                        }
                    }
                }
            }

            Label {
                objectName: "modelLabel"
                visible: view.hasSelection && view.selectedPhone.modelLabelText !== ""
                text: view.hasSelection ? view.selectedPhone.modelLabelText : ""
                font.pixelSize: Theme.captionSize
                color: Theme.secondary
            }

            Item {
                Layout.fillWidth: true
            }

            SegmentedPicker {
                objectName: "sectionPicker"
                visible: view.browserModel.paired
                width: 240
                Layout.preferredWidth: 240
                label: qsTr("Section")
                titles: [qsTr("Photos"), qsTr("SMS"), qsTr("Clipboard")]
                currentIndex: view.tab
                onPicked: index => view.tab = index
            }

            Button {
                objectName: "refreshButton"
                visible: view.browserModel.paired
                implicitWidth: implicitHeight + 8
                enabled: view.refreshEnabled
                display: AbstractButton.IconOnly
                icon.source: "image://symbol/arrow.clockwise"
                icon.color: palette.buttonText
                Accessible.name: qsTr("Refresh")
                ToolTip.text: qsTr("Refresh. Nothing polls in the background.")
                ToolTip.visible: hovered
                ToolTip.delay: 600
                onClicked: view.refreshShownTab()
            }

            ToolButton {
                id: moreButton

                objectName: "moreButton"
                visible: view.browserModel.paired
                display: AbstractButton.IconOnly
                icon.source: "image://symbol/ellipsis"
                icon.color: palette.buttonText
                Accessible.name: qsTr("More")
                Accessible.role: Accessible.ButtonMenu
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)

                Menu {
                    id: moreMenu

                    MenuItem {
                        objectName: "showDownloads"
                        text: qsTr("Show downloads")
                        Accessible.name: text
                        onTriggered: view.browserModel.showDownloads()
                    }
                }
            }
        }

        Divider {}

        Loader {
            id: contentLoader

            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: {
                switch (view.content) {
                case ViewRules.Content.emptyState:
                    return emptyComponent;
                case ViewRules.Content.pairView:
                    return pairComponent;
                case ViewRules.Content.clipboardTab:
                    return clipboardComponent;
                case ViewRules.Content.smsTab:
                    return smsComponent;
                default:
                    return photosComponent;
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
                objectName: "footerText"
                Layout.fillWidth: true
                text: Shell.footerText(view.tab, view.browserModel.paired,
                                       view.browserModel.message, view.browserModel.dragMessage,
                                       view.browserModel.mode)
                color: Shell.footerWarns(view.tab, view.browserModel.message) ? Theme.warning
                                                                                : Theme.secondary
                font.pixelSize: Theme.footerSize
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }

            SmallBusyIndicator {
                objectName: "footerProgress"
                visible: view.working
                Accessible.name: qsTr("Working")
            }
        }
    }

    Component {
        id: emptyComponent

        EmptyState {}
    }

    Component {
        id: pairComponent

        PairView {
            browserModel: view.browserModel
            code: view.code
            onCodeEdited: newCode => view.code = newCode
        }
    }

    Component {
        id: clipboardComponent

        ClipboardTab {
            browserModel: view.browserModel
        }
    }

    Component {
        id: smsComponent

        SmsView {
            browserModel: view.browserModel
        }
    }

    Component {
        id: photosComponent

        ColumnLayout {
            objectName: "photosTab"
            spacing: 0

            SegmentedPicker {
                objectName: "filterPicker"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                Layout.preferredWidth: 210
                width: 210
                label: qsTr("Media")
                titles: [qsTr("All"), qsTr("Photos"), qsTr("Videos")]
                currentIndex: view.filter
                onPicked: index => view.filter = index
            }

            MediaGrid {
                objectName: "mediaGrid"
                Layout.fillWidth: true
                Layout.fillHeight: true
                browserModel: view.browserModel
                filter: view.filter
            }
        }
    }
}
