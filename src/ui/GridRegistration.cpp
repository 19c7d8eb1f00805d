/*
 * Registers the grid's QML types once per process, then gives the engine passed in its own
 * thumbnail provider over the caller's model.
 */
#include "ui/GridRegistration.h"

#include "model/BrowserModel.h"
#include "ui/DragView.h"
#include "ui/MediaListModel.h"
#include "ui/ThumbnailProvider.h"
#include "ui/TileRules.h"

#include <QQmlEngine>

void registerGridTypes(QQmlEngine& engine, BrowserModel& model) {
    // QML type registration is process-wide, so a second engine skips this lambda.
    static const bool registered = [] {
        const char* uri = "Orrila.Grid";
        qmlRegisterType<MediaListModel>(uri, 1, 0, "MediaListModel");
        qmlRegisterType<DragView>(uri, 1, 0, "DragView");
        qmlRegisterUncreatableMetaObject(TileRules::staticMetaObject, uri, 1, 0, "TileRules",
                                         QStringLiteral("TileRules holds only enumerations"));
        return true;
    }();
    Q_UNUSED(registered);
    // The engine takes ownership of the provider and deletes it.
    engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider(model));
}
