#pragma once

#include <QQuickImageProvider>

// Serves "image://symbol/<symbol>" and "image://symbol/<symbol>?<hex colour>": the desktop theme's
// icon for a symbol name, tinted with the colour when one is given (the symbolic icons are
// single-coloured, so the views colour them like text).
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The theme icon for a symbol, or a null icon when neither the theme nor its fallback has it.
    [[nodiscard]] static QIcon icon(const QString& symbol);
    // Makes the symbols resolve on desktops without a complete icon theme.
    static void ensureFallbackTheme();
};
