import QtQuick
import QtQuick.Layouts
import Orrila

// The photos tab: the media filter over the grid.
ColumnLayout {
    id: tab

    required property BrowserModel browserModel
    // The window's view (BrowserView), which keeps the filter across tab changes: 0 all,
    // 1 photos, 2 videos (the segments' order).
    required property BrowserView viewState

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
        currentIndex: tab.viewState.filter
        onPicked: index => tab.viewState.filter = index
    }

    MediaGrid {
        objectName: "mediaGrid"
        Layout.fillWidth: true
        Layout.fillHeight: true
        browserModel: tab.browserModel
        filter: tab.viewState.filter
    }
}
