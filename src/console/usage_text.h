// The program's fixed console texts: the banner, the two usage texts, and
// how a transient text is erased in place.
#pragma once

#include <string>

namespace console {

// The one-line banner, with its line end.
const std::string& banner_line();

// The full usage text (for -h); `program` takes the place of the program name.
std::string full_usage(const std::string& program);

// The short usage text printed after every usage error.
std::string short_usage(const std::string& program);

// Erases a transient text in place: `backspaces` back over it, `spaces`
// blanks, and back again over those.
std::string erase_text(int backspaces, int spaces);

}  // namespace console
