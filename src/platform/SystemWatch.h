#pragma once

#include <QObject>

// Tells the connection doctor that what its checks read may have changed under it: the discovery
// daemon came or went, a network interface or address changed. Each platform has its own
// (makeSystemWatch). It only listens, and says nothing of what changed: the doctor reads again.
class SystemWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};
