// Outside text (a settings file's values, sections and keys, file names,
// chunk identifiers, addresses) as the program's messages quote it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` with every byte that a terminal or a log viewer would act on shown
// as a backslash, "x" and two lower-case hex digits: the bytes below 0x20
// but the tab, and 0x7F (so ESC is "\x1b", a carriage return "\x0d", a zero
// byte "\x00"). A title change, a cleared screen or a line overwritten
// written into a settings file reaches no terminal so. Every other byte
// passes as it is: printable text reads as before (a backslash too, as in
// the RDS texts' escapes and in Windows paths), and bytes from 0x80 up keep
// UTF-8 names readable.
std::string terminal_text(std::string_view text);

}  // namespace platform
