import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// Shown while no phone is selected: the program is looking for one.
ColumnLayout {
    id: emptyState

    objectName: "emptyState"
    spacing: 14

    required property BrowserModel browserModel

    Item {
        Layout.fillHeight: true
    }

    Symbol {
        Layout.alignment: Qt.AlignHCenter
        name: "photo.on.rectangle.angled"
        size: 40
        color: Theme.secondary
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: qsTr("Your phone’s photos, nearby")
        font.pixelSize: Theme.title2Size
    }

    Label {
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: parent.width - 48
        objectName: "sharingAdvice"
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: ViewRules.sharingAdvice
        color: Theme.secondary
    }

    // The search goes on without end: the indicator turns for a few seconds each time the window
    // is shown, then a still line says the same, so an idle window draws nothing.
    Item {
        id: searching

        readonly property bool windowShown: Window.window !== null && Window.window.visible
                                            && Window.visibility !== Window.Minimized
                                            && Window.visibility !== Window.Hidden
        property bool settled: false

        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 6
        implicitWidth: Math.max(searchingProgress.implicitWidth, searchingText.implicitWidth)
        implicitHeight: Math.max(searchingProgress.implicitHeight, searchingText.implicitHeight)

        onWindowShownChanged: if (windowShown) settled = false

        Timer {
            interval: 3000
            running: searching.windowShown && !searching.settled
            onTriggered: searching.settled = true
        }

        SmallBusyIndicator {
            id: searchingProgress
            objectName: "searchingProgress"
            anchors.centerIn: parent
            visible: !searching.settled
            Accessible.name: qsTr("Looking for phones")
        }

        Label {
            id: searchingText
            objectName: "searchingText"
            anchors.centerIn: parent
            visible: searching.settled
            text: qsTr("Looking for phones\u2026")
            font.pixelSize: Theme.captionSize
            color: Theme.secondary
        }
    }

    // The connection doctor is offered once no phone has shown up for a while, at once when the
    // search reported a problem, and again once it ran. Its panel is made then: until the offer
    // it shows nothing.
    Timer {
        interval: Doctor.offerDelayMs
        running: true
        onTriggered: doctor.waited = true
    }

    Loader {
        id: doctor

        property bool waited: false
        readonly property bool offered: waited || emptyState.browserModel.session.message !== ""
                                        || Doctor.done

        Layout.alignment: Qt.AlignHCenter
        active: offered || Doctor.running

        sourceComponent: DoctorPanel {
            clipboard: emptyState.browserModel.clipboard
            phones: emptyState.browserModel.session.phones
            offered: doctor.offered
            byAddress: emptyState.browserModel.byAddress
        }
    }

    Item {
        Layout.fillHeight: true
    }
}
