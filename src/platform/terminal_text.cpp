/*
 * Copies text byte by byte, turning control bytes and DEL into "\x" plus two hex digits.
 */
#include "platform/terminal_text.h"

namespace platform {

namespace {

constexpr unsigned char first_printable = 0x20;
constexpr unsigned char delete_byte = 0x7F;

bool acted_on(unsigned char c) { return (c < first_printable && c != '\t') || c == delete_byte; }

}  // namespace

std::string terminal_text(std::string_view text) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string shown;
    // The input size is only a lower bound, since each escaped byte takes four characters instead
    // of one.
    shown.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!acted_on(c)) {
            shown += ch;
            continue;
        }
        shown += "\\x";
        shown += digits[c >> 4];
        shown += digits[c & 0xF];
    }
    return shown;
}

}  // namespace platform
