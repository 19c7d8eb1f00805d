/*
 * Builds progress and result lines from plain numbers. Sizes and speeds share one scaler that
 * steps through powers of 1000, while values under 1000 are written as whole bytes and never reach
 * it. The batch line joins the size, speed and time texts with the separator, and the closing line
 * adds failed and cancelled counts only when they are above zero. Nothing changes between calls,
 * so they may come in any order.
 */
#include "model/TransferText.h"

#include <QCoreApplication>

#include <array>
#include <cmath>

namespace TransferText {

namespace {
const QString separator = QStringLiteral(" \u00b7 ");

QString decimal(double value, const QString& unit) {
    static const std::array<const char*, 4> prefixes{"k", "M", "G", "T"};
    std::size_t step = 0;
    value /= 1000;
    for (;;) {
        // Rounded as shown, so 999.7 kB reads 1.0 MB rather than 1000 kB. Units as file managers
        // write them, like the tiles' tooltips.
        const double shown = value < 9.95 ? std::round(value * 10) / 10 : std::round(value);
        // The last prefix ends the loop whatever the value, so larger sizes stay in T. For
        // 2,140,000 bytes, 2140 is too big for k and the next step gives 2.14, shown as 2.1 MB.
        if (shown < 1000 || step + 1 == prefixes.size()) {
            const int decimals = shown < 10 ? 1 : 0;
            return QStringLiteral("%1 %2%3")
                .arg(shown, 0, 'f', decimals)
                .arg(QLatin1String(prefixes.at(step)), unit);
        }
        value /= 1000;
        ++step;
    }
}
} // namespace

QString size(qint64 bytes) {
    if (bytes < 1000)
        return QCoreApplication::translate("TransferText", "%n bytes", nullptr,
                                           int(std::max<qint64>(0, bytes)));
    return decimal(double(bytes), QStringLiteral("B"));
}

QString rate(double bytesPerSecond) {
    if (bytesPerSecond < 1000)
        return QStringLiteral("%1 bytes/s").arg(qint64(std::max(0.0, std::round(bytesPerSecond))));
    return decimal(bytesPerSecond, QStringLiteral("B/s"));
}

QString timeLeft(double seconds) {
    const qint64 whole = qint64(std::ceil(std::max(0.0, seconds)));
    if (whole < 60)
        return QStringLiteral("about %1 s left").arg(std::max<qint64>(1, whole));
    // Rounds to the nearest minute: 89 s gives 119 / 60 = 1, and 90 s gives 2. From 3570 s on this
    // reaches 60, which reads as 1 h 0 min.
    const qint64 minutes = (whole + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("about %1 min left").arg(minutes);
    return QStringLiteral("about %1 h %2 min left").arg(minutes / 60).arg(minutes % 60);
}

QString batchLine(int current, int total, qint64 received, qint64 totalBytes,
                  std::optional<double> bytesPerSecond) {
    QString line = QStringLiteral("Downloading %1 of %2").arg(current).arg(total) + separator +
                   size(received) + QStringLiteral(" of ") + size(totalBytes);
    // A speed of zero is left out too, since the time left divides by it. If more arrived than the
    // total, the remainder counts as 0 and reads as about 1 s.
    if (bytesPerSecond && *bytesPerSecond > 0) {
        line += separator + rate(*bytesPerSecond);
        line += separator +
                timeLeft(double(std::max<qint64>(0, totalBytes - received)) / *bytesPerSecond);
    }
    return line;
}

QString batchDone(int saved, int failed, int cancelled) {
    QString line = saved == 0 ? QCoreApplication::translate("TransferText", "No originals saved")
                              : QCoreApplication::translate("TransferText", "%n originals saved",
                                                            nullptr, saved);
    if (failed > 0)
        line +=
            separator + QCoreApplication::translate("TransferText", "%n failed", nullptr, failed);
    if (cancelled > 0)
        line += separator +
                QCoreApplication::translate("TransferText", "%n cancelled", nullptr, cancelled);
    return line;
}

QString savedOne() {
    return QCoreApplication::translate("TransferText", "Saved to Downloads/Orrila");
}

} // namespace TransferText
