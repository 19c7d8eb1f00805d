/*
 * Folds the screens' pixel ratios into their maximum, starting from 1: 1.25 and 2 give 2.
 */
#include "platform/ScreenScale.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

qreal largestScreenScale() {
    qreal scale = 1;
    // The cast gives null for a plain QCoreApplication or none.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (const QScreen* screen : QGuiApplication::screens())
            scale = std::max(scale, screen->devicePixelRatio());
    return scale;
}
