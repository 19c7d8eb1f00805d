/*
 * Switches Qt Quick to software rendering when Linux lists no render node, unless the environment
 * already names a backend.
 */
#include "platform/RenderingChoice.h"

#include <QDir>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

bool hasGpuRenderNode() {
#if defined(Q_OS_LINUX)
    // Device nodes are listed only with QDir::System; a missing directory gives an empty list.
    return !QDir(QStringLiteral("/dev/dri"))
                .entryList({QStringLiteral("renderD*")}, QDir::System)
                .isEmpty();
#else
    return true;
#endif
}

} // namespace

void chooseRendering() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (!hasGpuRenderNode())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}
