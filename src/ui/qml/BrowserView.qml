import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Orrila

// The window's content: header, the content chosen by the model's state and the tab, footer.
// Everything about a tab comes from its row of the tab table (ViewRules.tabs): its title, its
// view, what refresh runs and the flag that holds it back.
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

    readonly property var shownTab: ViewRules.tabs[tab]
    readonly property bool hasSelection: browserModel.session.selected !== undefined
                                         && browserModel.session.selected !== null
    readonly property int content: ViewRules.content(hasSelection, browserModel.session.paired)
    readonly property bool refreshEnabled: !busy(shownTab)
    readonly property bool working: ViewRules.tabs.some(row => busy(row))
                                    || browserModel.originals.downloadingCount > 0

    // A row's flag, read as a binding reads it: it follows the feature's change signal.
    function busy(row) {
        return browserModel[row.busyFeature][row.busy];
    }

    function refreshShownTab() {
        browserModel[shownTab.refreshFeature][shownTab.refresh]();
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

        BrowserHeader {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            browserModel: browserView.browserModel
            tab: browserView.tab
            refreshEnabled: browserView.refreshEnabled
            onTabPicked: index => browserView.tab = index
            onRefreshRequested: browserView.refreshShownTab()
            onSelecting: browserView.code = ""
        }

        Divider {}

        Loader {
            id: contentLoader

            // Each view is read when it is shown, so that starting reads only the first one.
            readonly property int shown: browserView.content
            readonly property string tabView: browserView.shownTab.view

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
                default:
                    setSource(tabView, Object.assign(common, { viewState: browserView }));
                }
            }

            objectName: "content"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onShownChanged: show()
            onTabViewChanged: if (shown === ViewRules.Content.tab) show()
            Component.onCompleted: show()

            Connections {
                target: contentLoader.item
                ignoreUnknownSignals: true

                function onCodeEdited(newCode) {
                    browserView.code = newCode;
                }
            }
        }

        Divider {}

        BrowserFooter {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            browserModel: browserView.browserModel
            tab: browserView.tab
            working: browserView.working
        }
    }
}
