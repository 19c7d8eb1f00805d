/*
 * Gives classes of the model layer a QML name without putting any QML macro in their own headers.
 * Each struct is an empty carrier that nobody instantiates: QML_FOREIGN points the registration at
 * the real class and QML_NAMED_ELEMENT sets the name the views write. Where QML_UNCREATABLE is
 * present, QML can still use the name for typed properties and enums, but declaring an object of
 * it fails with the given text.
 */
#pragma once

#include "model/BrowserModel.h"

#include <QtQml/qqmlregistration.h>

// The model's objects as the views name them. The model layer knows nothing of QML, so they are
// declared here; only the application makes them.

struct BrowserModelForViews {
    Q_GADGET
    QML_FOREIGN(BrowserModel)
    QML_NAMED_ELEMENT(BrowserModel)
    QML_UNCREATABLE("The application creates the model.")
};

struct PhoneSessionForViews {
    Q_GADGET
    QML_FOREIGN(PhoneSession)
    QML_NAMED_ELEMENT(PhoneSession)
    QML_UNCREATABLE("The application creates the model.")
};

struct MediaListingForViews {
    Q_GADGET
    QML_FOREIGN(MediaListing)
    QML_NAMED_ELEMENT(MediaListing)
    QML_UNCREATABLE("The application creates the model.")
};

struct SmsFeedForViews {
    Q_GADGET
    QML_FOREIGN(SmsFeed)
    QML_NAMED_ELEMENT(SmsFeed)
    QML_UNCREATABLE("The application creates the model.")
};

struct ClipboardTransferForViews {
    Q_GADGET
    QML_FOREIGN(ClipboardTransfer)
    QML_NAMED_ELEMENT(ClipboardTransfer)
    QML_UNCREATABLE("The application creates the model.")
};

struct DragHintsForViews {
    Q_GADGET
    QML_FOREIGN(DragHints)
    QML_NAMED_ELEMENT(DragHints)
    QML_UNCREATABLE("The application creates the model.")
};

struct MediaSelectionForViews {
    Q_GADGET
    QML_FOREIGN(MediaSelection)
    QML_NAMED_ELEMENT(MediaSelection)
    QML_UNCREATABLE("The application creates the model.")
};

struct BatchDownloadForViews {
    Q_GADGET
    QML_FOREIGN(BatchDownload)
    QML_NAMED_ELEMENT(BatchDownload)
    QML_UNCREATABLE("The application creates the model.")
};

// Carries no QML_UNCREATABLE, unlike the other carriers here, so no refusal text is registered for
// this type.
struct PairingMemoryForViews {
    Q_GADGET
    QML_FOREIGN(PairingMemory)
    QML_NAMED_ELEMENT(PairingMemory)
};

struct PhoneByAddressForViews {
    Q_GADGET
    QML_FOREIGN(PhoneByAddress)
    QML_NAMED_ELEMENT(PhoneByAddress)
    QML_UNCREATABLE("The application creates the model.")
};
