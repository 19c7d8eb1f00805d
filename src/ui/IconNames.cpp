/*
 * Translates symbol names into candidate theme icon names through one constant table. Both
 * functions walk it from top to bottom, so the table order is also the order in which symbols are
 * listed.
 */
#include "ui/IconNames.h"

#include <array>

namespace {

struct Entry {
    const char* symbol;
    // A row with fewer than three names ends in nullptr, which the lookup skips: "iphone" yields
    // two names, "ellipsis" three.
    std::array<const char*, 3> names; // preferred first; unused slots are null
};

// Symbolic names first: they are monochrome, so the views can tint them like text.
constexpr std::array table{
    Entry{"iphone", {"phone-symbolic", "phone", nullptr}},
    Entry{"arrow.clockwise", {"view-refresh-symbolic", "view-refresh", nullptr}},
    Entry{"ellipsis", {"view-more-horizontal-symbolic", "view-more-symbolic", "open-menu"}},
    Entry{"photo.on.rectangle.angled", {"image-x-generic-symbolic", "image-x-generic", nullptr}},
    Entry{"iphone.radiowaves.left.and.right",
          {"network-wireless-symbolic", "network-wireless", nullptr}},
    Entry{"clipboard", {"edit-paste-symbolic", "edit-paste", nullptr}},
    Entry{"doc.on.doc", {"edit-copy-symbolic", "edit-copy", nullptr}},
    Entry{"checkmark", {"object-select-symbolic", "object-select", "emblem-ok"}},
    Entry{"photo", {"image-x-generic-symbolic", "image-x-generic", nullptr}},
    Entry{"play.fill", {"media-playback-start-symbolic", "media-playback-start", nullptr}},
    Entry{"checkmark.circle.fill", {"emblem-ok-symbolic", "emblem-ok", "object-select"}},
};

} // namespace

namespace IconNames {

QStringList themeNames(const QString& symbol) {
    for (const Entry& entry : table) {
        // The match is exact and case-sensitive, and the first matching row wins, so a second row
        // for the same symbol would never be reached.
        if (symbol != QLatin1String(entry.symbol))
            continue;
        QStringList names;
        for (const char* name : entry.names)
            if (name)
                names.append(QLatin1String(name));
        return names;
    }
    return {};
}

QStringList symbols() {
    QStringList result;
    for (const Entry& entry : table)
        result.append(QLatin1String(entry.symbol));
    return result;
}

} // namespace IconNames
