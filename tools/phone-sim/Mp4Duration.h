#pragma once

#include <QString>

// Play length in milliseconds read from the 'mvhd' box of an MP4/QuickTime file, or 0 when the
// file has none. Reads only box headers, so it stays cheap for files of any size.
qint64 mp4DurationMs(const QString& path);
