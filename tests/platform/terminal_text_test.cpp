// Outside text as the messages quote it: the bytes a terminal acts on are
// escaped, everything else passes unchanged.
#include "platform/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(TerminalText, EscapesTheBytesATerminalActsOnAndNothingElse) {
    using std::string_literals::operator""s;
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"", ""},
        {"plain name.vxs", "plain name.vxs"},
        {"tab\tstays", "tab\tstays"},
        {"\x1b]0;title\a", "\\x1b]0;title\\x07"},          // a window title change
        {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},              // a cleared screen
        {"line\b\b\b\bover\rwrite\n", "line\\x08\\x08\\x08\\x08over\\x0dwrite\\x0a"},
        {"a\0b"s, "a\\x00b"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {" ~", " ~"},                                        // the ends of the printable range
        // A backslash passes as it is (RDS escapes, Windows paths), and
        // so do the bytes of UTF-8 names.
        {"\\T2h C:\\Users\\x1b", "\\T2h C:\\Users\\x1b"},
        {"Z\xc3\xbcrich \xe2\x80\x94 \x80\xff", "Z\xc3\xbcrich \xe2\x80\x94 \x80\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::terminal_text(c.text), c.shown) << c.shown;
}
