import QtQuick
import QtQuick.Controls

// A row of mutually exclusive segments. `label` is not drawn: it names the control for
// accessibility.
Row {
    id: picker

    property string label
    property var titles: []
    property int currentIndex: 0
    signal picked(int index)

    spacing: 0
    Accessible.role: Accessible.PageTabList
    Accessible.name: label

    ButtonGroup {
        id: group
    }

    Repeater {
        model: picker.titles

        Button {
            required property int index
            required property string modelData

            objectName: picker.objectName + "." + modelData
            width: picker.width / Math.max(1, picker.titles.length)
            text: modelData
            checkable: true
            checked: picker.currentIndex === index
            highlighted: checked
            ButtonGroup.group: group
            focusPolicy: Qt.TabFocus
            Accessible.role: Accessible.PageTab
            Accessible.name: modelData
            onClicked: {
                picker.picked(index);
                checked = Qt.binding(() => picker.currentIndex === index);
            }
        }
    }
}
