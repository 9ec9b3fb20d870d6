// The program's fixed console texts: the banner and the two usage texts.
#pragma once

#include <string>

namespace console {

// The one-line banner, with its line end.
const std::string& banner_line();

// The full usage text (for -h); `program` takes the place of the program name.
std::string full_usage(const std::string& program);

// The short usage text printed after every usage error.
std::string short_usage(const std::string& program);

}  // namespace console
