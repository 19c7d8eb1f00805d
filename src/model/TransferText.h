#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// How the window words a transfer's progress: decimal units, as file managers show sizes.
namespace TransferText {

// "512 bytes", "800 kB", "2.1 GB": one decimal below ten, none from ten on.
QString size(qint64 bytes);
// "38 MB/s".
QString rate(double bytesPerSecond);
// "about 12 s left", "about 3 min left", "about 1 h 20 min left".
QString timeLeft(double seconds);
// "Downloading 3 of 12 · 450 MB of 2.1 GB · 38 MB/s · about 1 min left"; the speed and the time
// left only once a speed is known.
QString batchLine(int current, int total, qint64 received, qint64 totalBytes,
                  std::optional<double> bytesPerSecond);

// What a batch came to: "6 originals saved", "1 original saved", "5 originals saved · 1 failed",
// "No originals saved · 2 failed · 3 cancelled". `saved` counts the batch's items that are in the
// folder, those saved before it included.
QString batchDone(int saved, int failed, int cancelled);
// What one download came to.
QString savedOne();

} // namespace TransferText
