/*
 * Looks up the theme icon for a symbol and paints it into an image of the requested size, tinted
 * if the id carries a colour. Both requestImage and ensureFallbackTheme resolve names through
 * icon, which depends on QIcon's process-wide theme settings. ensureFallbackTheme changes those
 * settings, so it influences later lookups elsewhere in the process.
 */
#include "ui/SymbolImageProvider.h"

#include "ui/IconNames.h"

#include <QColor>
#include <QFileInfo>
#include <QIcon>
#include <QPainter>
#include <QStandardPaths>

namespace {

constexpr int defaultSide = 16;
const QString fallbackTheme = QStringLiteral("Adwaita");

} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QIcon SymbolImageProvider::icon(const QString& symbol) {
    // The first name the theme has wins, so their order is a preference.
    for (const QString& name : IconNames::themeNames(symbol))
        if (QIcon::hasThemeIcon(name))
            return QIcon::fromTheme(name);
    return {};
}

void SymbolImageProvider::ensureFallbackTheme() {
    // Platforms without a desktop theme (offscreen, bare X servers) search only the resources.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& data :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = data + QStringLiteral("/icons");
        if (!paths.contains(icons) && QFileInfo(icons).isDir())
            paths.append(icons);
    }
    if (paths != QIcon::themeSearchPaths())
        QIcon::setThemeSearchPaths(paths);
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
        QIcon::setFallbackThemeName(fallbackTheme);
    // Some platform themes report "hicolor" or nothing, and the fallback is not searched then.
    if (icon(QStringLiteral("arrow.clockwise")).isNull())
        QIcon::setThemeName(fallbackTheme);
}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    const qsizetype mark = id.indexOf(u'?');
    const QString symbol = mark < 0 ? id : id.left(mark);
    // For "trash?ff0000" the tint is #ff0000. Without a mark, or with text that is no colour, it
    // stays invalid and the icon keeps its own colours.
    const QColor tint = mark < 0 ? QColor() : QColor(u'#' + id.mid(mark + 1));

    const int width = requestedSize.width() > 0 ? requestedSize.width() : defaultSide;
    const int height = requestedSize.height() > 0 ? requestedSize.height() : width;
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QIcon themed = icon(symbol);
    if (!themed.isNull()) {
        QPainter painter(&image);
        themed.paint(&painter, image.rect());
        if (tint.isValid()) {
            // SourceIn keeps the alpha already painted and replaces only the colour, so the
            // transparent surroundings of the icon stay transparent.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), tint);
        }
    }
    if (size)
        *size = image.size();
    return image;
}
