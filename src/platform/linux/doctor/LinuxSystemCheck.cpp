/*
 * Joins what the reader reads with what the caller has seen, and has diagnose() judge both.
 */
#include "platform/linux/doctor/LinuxSystemCheck.h"

#include "platform/linux/doctor/Diagnosis.h"
#include "platform/linux/doctor/LinuxSystemReader.h"

LinuxSystemCheck::LinuxSystemCheck(std::unique_ptr<SystemReader> reader)
    : m_reader(reader ? std::move(reader) : std::make_unique<LinuxSystemReader>()) {}

QList<Finding> LinuxSystemCheck::findings(const Seen& seen) {
    SystemFacts facts = m_reader->read(seen.phones);
    // The reader is given only the phones, so this is filled in before diagnose() runs.
    facts.multicastFiltered = seen.multicastFiltered;
    return diagnose(facts);
}
