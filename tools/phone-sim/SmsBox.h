#pragma once

#include "Paging.h"

#include <QList>
#include <QString>

#include <optional>

struct Sms {
    qint64 id = 0;
    QString sender;
    QString body;
    qint64 date = 0; // ms since the epoch
};

using SmsSlice = Slice<Sms>;

// The phone's received messages, newest first (date desc, id desc).
class SmsBox {
public:
    // A realistic inbox ending at `now`: verification codes in the usual shapes among ordinary
    // texts. The same every run apart from the dates.
    static SmsBox generated(qint64 now, int count = 140);
    // Reads a JSON list of {sender, body, date[, id]}; returns false with `error`.
    static bool fromFile(const QString& path, SmsBox& out, QString& error);

    [[nodiscard]] SmsSlice page(std::optional<std::pair<qint64, qint64>> before,
                                int pageSize) const;

private:
    void sort();
    QList<Sms> m_items;
};
