#pragma once

#include "protocol/Errors.h"

#include <QString>
#include <exception>

// What the window says of a failure: what happened and what to do, in the words of someone who
// uses the program, never libcurl's or the system's. Their text stays beside it as the details,
// for a bug report.
namespace FailureWords {

struct Said {
    // What the user reads.
    QString words;
    // The technical text, when it is not the words themselves; empty otherwise.
    QString details;

    bool operator==(const Said&) const = default;
};

// The words for a request that ended without a reply; empty for a cancelled one.
[[nodiscard]] QString transport(TransportError::Kind kind);
// Any error as the window says it. The phone's own replies and the store's texts are already
// words of the program's, and come as they are.
[[nodiscard]] Said of(const std::exception_ptr& error);

} // namespace FailureWords
