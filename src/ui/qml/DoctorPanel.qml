import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// Under the empty state, made once the connection doctor is offered (EmptyState says when): offers
// it and shows what it finds, each problem with the command that fixes it. Once it ran, its
// findings follow the phones found and what the system does, without a press.
ColumnLayout {
    id: panel
    objectName: "doctorPanel"
    spacing: 10

    // Where a fix is copied to: the model's, the one clipboard of the program.
    required property ClipboardTransfer clipboard
    // The phones found so far (PhoneSession.phones), tried for a connection.
    property var phones: []
    // The offer stands: the wait is over, the search reported a problem, or the doctor ran.
    property bool offered: true
    // Phones by their address (the model's); without it the panel offers none.
    property PhoneByAddress byAddress: null
    // A phone answered at its address but was never heard announcing itself.
    readonly property bool multicastFiltered: byAddress !== null && byAddress.multicastFiltered

    onPhonesChanged: Doctor.observe(phones, multicastFiltered)
    onMulticastFilteredChanged: Doctor.observe(phones, multicastFiltered)
    Component.onCompleted: Doctor.panelOpened()
    Component.onDestruction: Doctor.panelClosed()

    Button {
        objectName: "doctorButton"
        function accessiblePressAction() { if (enabled) clicked() }
        Layout.alignment: Qt.AlignHCenter
        visible: panel.offered && !Doctor.running
        flat: true
        text: Doctor.done ? qsTr("Check Again") : qsTr("Check Connection")
        onClicked: Doctor.run(panel.phones, panel.multicastFiltered)
    }

    Loader {
        Layout.alignment: Qt.AlignHCenter
        active: panel.offered && panel.byAddress !== null
        visible: active

        sourceComponent: AddressConnect {
            byAddress: panel.byAddress
        }
    }

    // Made while the check runs.
    Loader {
        Layout.alignment: Qt.AlignHCenter
        active: Doctor.running
        visible: active

        sourceComponent: RowLayout {
            spacing: 8

            SmallBusyIndicator {
                Accessible.name: qsTr("Checking")
            }

            Label {
                objectName: "doctorProgress"
                text: qsTr("Checking this computer\u2019s network setup\u2026")
                color: Theme.secondary
            }
        }
    }

    Label {
        id: allClear
        objectName: "doctorAllClear"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 520
        visible: Doctor.done && !Doctor.running && Doctor.findings.length === 0
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: Theme.secondary
        text: qsTr("No problem found on this computer. Check that the phone shares and is on the "
                   + "same Wi-Fi.")
    }

    // Made once there is something to show.
    Loader {
        Layout.alignment: Qt.AlignHCenter
        Layout.preferredWidth: 560
        Layout.preferredHeight: item ? Math.min(item.contentHeight, 330) : 0
        active: Doctor.done && Doctor.findings.length > 0
        visible: active

        sourceComponent: ScrollView {
            objectName: "doctorFindings"
            contentWidth: availableWidth
            clip: true
            Accessible.name: qsTr("Findings")
            ScrollBar.vertical.Accessible.name: qsTr("Findings")
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            ScrollBar.horizontal.Accessible.name: qsTr("Findings")

            Column {
                id: findingColumn
                width: parent.width
                spacing: 8

                Repeater {
                    model: Doctor.findings

                    Rectangle {
                        id: card
                        required property var modelData
                        required property int index
                        // The last copy of its fix: 1 taken, -1 refused, 0 none yet.
                        property int copied: 0
                        objectName: "finding." + modelData.check
                        width: findingColumn.width
                        implicitHeight: cardContent.implicitHeight + 20
                        radius: 8
                        color: Theme.controlBackground
                        border.color: Theme.separator

                        ColumnLayout {
                            id: cardContent
                            anchors.fill: parent
                            anchors.margins: 10
                            spacing: 6

                            Label {
                                objectName: "findingProblem"
                                Layout.fillWidth: true
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: card.modelData.problem
                            }

                            RowLayout {
                                Layout.fillWidth: true
                                visible: card.modelData.fix !== ""
                                spacing: 6

                                TextEdit {
                                    objectName: "findingFix"
                                    Layout.fillWidth: true
                                    readOnly: true
                                    selectByMouse: true
                                    wrapMode: TextEdit.WrapAnywhere
                                    textFormat: TextEdit.PlainText
                                    font.family: ViewRules.monospaceFamily
                                    font.pixelSize: Theme.calloutSize
                                    color: Theme.primary
                                    text: card.modelData.fix
                                    // A reader reads the command before copying it.
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: text
                                }

                                Button {
                                    objectName: "copyFix"
                                    text: card.copied === 1 ? qsTr("Copied") : qsTr("Copy")
                                    function accessiblePressAction() { if (enabled) clicked() }
                                    onClicked: card.copied = panel.clipboard.copyText(card.modelData.fix) ? 1 : -1
                                }
                            }

                            // A refused copy is said, never passed over: the user would paste
                            // whatever the clipboard held before.
                            Label {
                                objectName: "fixCopyRefused"
                                Layout.fillWidth: true
                                visible: card.copied === -1
                                text: ViewRules.copyRefused
                                wrapMode: Text.Wrap
                                color: Theme.warning
                                Accessible.role: Accessible.Notification
                                Accessible.name: text
                            }
                        }
                    }
                }
            }
        }
    }

    // The findings change by themselves: a reader hears what is new, or that nothing is wrong
    // now, wherever its focus is. Out of the layout's spacing: it shows nothing.
    Announcement {
        id: findingsNews
        objectName: "doctorNews"
        Layout.topMargin: -panel.spacing

        Connections {
            target: Doctor
            function onFindingsChanged() {
                findingsNews.say(Doctor.findings.length === 0 ? allClear.text : Doctor.news)
            }
        }
    }
}
