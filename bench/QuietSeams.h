#pragma once

// Desktop seams that do nothing, for benchmark models: no discovery, no file manager, a clipboard
// that takes every text. What is measured is the model and the views, not the desktop.

#include "platform/FileManager.h"
#include "platform/SystemClipboard.h"
#include "protocol/DiscoveryBackend.h"

#include <QString>
#include <QUrl>

namespace bench {

class NoDiscovery : public DiscoveryBackend {
public:
    void startBrowsing(DiscoverySink&, const QString&, const QString&) override {}
    void resolve(ServiceHandle, int) override {}
    void stopHandle(ServiceHandle) override {}
    void stopResolving(ServiceHandle) override {}
    void stopBrowsing() override {}
};

class NoFileManager : public FileManager {
public:
    void revealFile(const QUrl&) override {}
    void openFolder(const QUrl&) override {}
    void openFile(const QUrl&) override {}
};

class NoClipboard : public SystemClipboard {
public:
    [[nodiscard]] QString readText() const override { return {}; }
    bool writeText(const QString&) override { return true; }
};

} // namespace bench
