#pragma once

#include "platform/SystemCheck.h"
#include "platform/linux/doctor/SystemReader.h"

#include <memory>

// The doctor's checks on Linux: the rules of this folder (diagnose) over what a reader read.
class LinuxSystemCheck final : public SystemCheck {
public:
    // A null reader reads this system (LinuxSystemReader).
    explicit LinuxSystemCheck(std::unique_ptr<SystemReader> reader = {});

    QList<Finding> findings(const Seen& seen) override;

private:
    std::unique_ptr<SystemReader> m_reader;
};
