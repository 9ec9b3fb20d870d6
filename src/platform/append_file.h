// Appending one line to a private log file.
#pragma once

#include <string>

namespace platform {

// Appends `text` to the file at `path` in one write: the file is opened for
// appending only, created readable and writable by the owner alone, and never
// through a symbolic link. Returns false when the file cannot be opened or
// written; the caller decides whether that matters.
bool append_to_private_file(const std::string& path, const std::string& text);

}  // namespace platform
