import QtQuick
import QtQuick.Controls
import Orrila

// A row of mutually exclusive segments. `label` is not drawn: it names the control for
// accessibility. From the keyboard, Tab reaches the chosen segment, the arrows move between
// segments and Space picks one.
Row {
    id: picker

    property string label
    property var titles: []
    property int currentIndex: 0
    signal picked(int index)

    spacing: 0
    Accessible.role: Accessible.PageTabList
    Accessible.name: label

    function focusSegment(index) {
        const segment = segments.itemAt(index);
        if (segment)
            segment.forceActiveFocus(Qt.TabFocusReason);
    }

    ButtonGroup {
        id: group
    }

    Repeater {
        id: segments

        model: picker.titles

        Button {
            id: segment

            required property int index
            required property string modelData

            objectName: picker.objectName + "." + modelData
            width: picker.width / Math.max(1, picker.titles.length)
            text: modelData
            checkable: true
            checked: picker.currentIndex === index
            highlighted: checked
            ButtonGroup.group: group
            // One stop in the Tab order, on the chosen segment; the arrows reach the others.
            focusPolicy: checked ? Qt.TabFocus : Qt.NoFocus
            // Qt 6.4 gives a button its own role whatever Accessible.role says: the stand-in
            // below is the page tab assistive technology sees and presses.
            Accessible.ignored: true
            Keys.onLeftPressed: picker.focusSegment(index - 1)
            Keys.onRightPressed: picker.focusSegment(index + 1)
            // Qt Quick says the ignored button took the focus, which a reader drops: the page
            // tab says it instead, once the button's own event has gone.
            onActiveFocusChanged: if (activeFocus) Qt.callLater(FocusAccessibility.moved, pageTab)
            onClicked: {
                picker.picked(index);
                checked = Qt.binding(() => picker.currentIndex === index);
            }

            Item {
                id: pageTab

                anchors.fill: parent
                Accessible.role: Accessible.PageTab
                Accessible.name: segment.modelData
                Accessible.selected: segment.checked
                Accessible.checked: segment.checked
                Accessible.focusable: true
                Accessible.focused: segment.activeFocus
                Accessible.onPressAction: segment.clicked()
            }
        }
    }
}
