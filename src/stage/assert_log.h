// The assertion log: internal checks report here and processing goes on.
#pragma once

#include <string>

// Appends "Aurivox: ASSERT failed: <message>" as one line to the log file when
// `condition` is false; does nothing when it is true. Failures to write the
// log are ignored: a report never stops the audio.
void assert_log(bool condition, const char* message);

// The log file: the temporary folder (TMPDIR, else /tmp) plus "/log".
std::string assert_log_path();
