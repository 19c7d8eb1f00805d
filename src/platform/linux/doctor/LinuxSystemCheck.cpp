#include "platform/linux/doctor/LinuxSystemCheck.h"

#include "platform/linux/doctor/Diagnosis.h"
#include "platform/linux/doctor/LinuxSystemReader.h"

LinuxSystemCheck::LinuxSystemCheck(std::unique_ptr<SystemReader> reader)
    : m_reader(reader ? std::move(reader) : std::make_unique<LinuxSystemReader>()) {}

QList<Finding> LinuxSystemCheck::findings(const QList<PhoneAddress>& phones) {
    return diagnose(m_reader->read(phones));
}
