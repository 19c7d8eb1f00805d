#pragma once

#include <QString>

// The hidden temporary files this program writes in its folder: a download's ".orrila-XXXXXX.part"
// and the index's ".orrila-index.json.XXXXXX". Each writer holds an exclusive flock on its file for
// the file's whole life, so a file whose lock can be taken belongs to a writer that is gone.
namespace Leftovers {

[[nodiscard]] bool isTemporaryName(const QString& name);

// Removes every such file in `folder` that is a regular file of this user and not locked. Symbolic
// links, folders and other kinds are left alone, as is everything when the folder cannot be read.
// Returns how many were removed.
int remove(const QString& folder);

} // namespace Leftovers
