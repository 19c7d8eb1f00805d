/*
 * Gets the doctor singleton from the QML engine and runs it as a user would, by its button.
 */
#include "support/DoctorWindow.h"

#include <QQmlEngine>

ConnectionDoctor* DoctorWindow::doctor() const {
    return engine->singletonInstance<ConnectionDoctor*>(qmlTypeId("Orrila", 1, 0, "Doctor"));
}

bool DoctorWindow::runDoctor() {
    if (!waitUntil([&] { return isShown(QStringLiteral("doctorButton")); }) ||
        !click(QStringLiteral("doctorButton")))
        return false;
    // Both are asked, so a result counts only once nothing runs.
    const bool done =
        waitUntil([&] { return doctor()->done() && !doctor()->running(); }, patienceMs);
    settle();
    return done;
}
