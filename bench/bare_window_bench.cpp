// The baseline of bench/memory_bench.sh: a bare Qt Quick window of the program's size, with
// nothing else loaded. With --busy it also shows a running BusyIndicator, to tell what a
// turning indicator alone costs; with --controls it is an ApplicationWindow of Qt Quick Controls
// with one button, as the program's window is built of. It runs until it is killed.

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool busy = QGuiApplication::arguments().contains(QStringLiteral("--busy"));
    const bool controls = QGuiApplication::arguments().contains(QStringLiteral("--controls"));
    const QByteArray view =
        controls
            ? QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                "ApplicationWindow { width: 880; height: 650; visible: true\n"
                                "    Button { anchors.centerIn: parent; text: \"Find phone\" }\n"
                                "}\n")
        : busy ? QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                   "Window { width: 880; height: 650; visible: true\n"
                                   "    BusyIndicator { anchors.centerIn: parent; running: true }\n"
                                   "}\n")
               : QByteArrayLiteral("import QtQuick\n"
                                   "Window { width: 880; height: 650; visible: true }\n");
    QQmlApplicationEngine engine;
    // A file URL, so the engine resolves the imports as for any view on disk.
    engine.loadData(view, QUrl(QStringLiteral("file:///bare-window/BareWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
