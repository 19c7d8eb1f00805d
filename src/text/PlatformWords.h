#pragma once

#include <QString>

// The user-visible words that differ from one desktop to another, all in one place. Each desktop's
// words have a namespace of their own, compiled (and checked) on every platform; the one for the
// platform being built is chosen at the end. Texts that quote the phone's own controls ("Send
// clipboard to Mac") are the phone's words and do not belong here.
namespace PlatformWords {

namespace Mac {

inline QString copiedHere() {
    return QStringLiteral("Copied on this Mac.");
}
inline QString copyRefused() {
    return QStringLiteral("Not copied: this Mac\u2019s clipboard did not take the text.");
}
inline QString clipboardStaysHere() {
    return QStringLiteral("clipboard stays on this Mac");
}
inline QString dragOriginalsHint() {
    return QStringLiteral("Drag originals to Finder or another app");
}
inline QString revealAction() {
    return QStringLiteral("Show in Finder");
}
inline QString sendClipboardAction() {
    return QStringLiteral("Send Mac clipboard to phone");
}
inline QString sharingAdvice() {
    return QStringLiteral("Open Orrila on Android and start sharing.\nUse the same Wi-Fi, with "
                          "Local Network access allowed on this Mac.");
}
inline QString discoveryFailed() {
    return QStringLiteral("Local discovery failed. Allow Local Network access in System Settings.");
}

} // namespace Mac

// Linux desktops: the file manager over D-Bus, the Avahi daemon.
namespace Linux {

inline QString copiedHere() {
    return QStringLiteral("Copied on this computer.");
}
inline QString copyRefused() {
    return QStringLiteral("Not copied: this computer\u2019s clipboard did not take the text.");
}
inline QString clipboardStaysHere() {
    return QStringLiteral("clipboard stays on this computer");
}
inline QString dragOriginalsHint() {
    return QStringLiteral("Drag originals to the file manager or another app");
}
inline QString revealAction() {
    return QStringLiteral("Show in Folder");
}
inline QString sendClipboardAction() {
    return QStringLiteral("Send this computer\u2019s clipboard to phone");
}
inline QString sharingAdvice() {
    return QStringLiteral("Open Orrila on Android and start sharing.\nKeep the phone and this "
                          "computer on the same Wi-Fi.");
}
inline QString discoveryFailed() {
    // The reasons (the discovery service, the firewall) are the doctor's to tell.
    return QStringLiteral("This computer can\u2019t look for phones right now. Check Connection "
                          "tells why.");
}

} // namespace Linux

#if defined(Q_OS_MACOS)
using namespace Mac;
#else
using namespace Linux;
#endif

} // namespace PlatformWords
