#include <QGuiApplication>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Orrila"));
    QGuiApplication::setApplicationName(QStringLiteral("Orrila"));
    return 0;
}
