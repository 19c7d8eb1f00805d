// The baseline of bench/memory_bench.sh: a bare Qt Quick window of the program's size, with
// nothing else loaded. It runs until it is killed.

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 880; height: 650; visible: true }\n"),
                    QUrl(QStringLiteral("file:///bare-window/BareWindow.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    return QGuiApplication::exec();
}
