// Texts the program writes to the console that tests expect verbatim.
#pragma once

#include <string>

namespace test_support {

// How a transient message is erased in place: back over it, blank it, back
// again.
inline std::string erase(int backspaces, int spaces) {
    return std::string(backspaces, '\b') + std::string(spaces, ' ') + std::string(spaces, '\b');
}

}  // namespace test_support
