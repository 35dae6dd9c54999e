// Text from outside shown on a terminal (specgate_printable, as the program
// shows names and arguments), and a header's bytes in a warning.

#include "specgate.h"
#include "warnings/terminaltext.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string printable(const std::string& text)
{
    std::size_t length = 0;
    EXPECT_EQ(specgate_printable(text.data(), text.size(), nullptr, 0, &length), SPECGATE_OK);
    std::string shown(length + 1, 'x');
    EXPECT_EQ(specgate_printable(text.data(), text.size(), shown.data(), shown.size(), &length), SPECGATE_OK);
    EXPECT_EQ(shown[length], '\0');
    shown.resize(length);
    return shown;
}

// Only well-formed UTF-8 (RFC 3629) reaches a terminal as it is; every other
// byte is shown as \xNN, one by one, and so are the controls that UTF-8 can
// spell.
TEST(TerminalText, OnlyWellFormedUTF8IsShownAsItIs)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"plain name.wav", "plain name.wav"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},                       // C0 controls and DEL
        {"\x9b" "31m", "\\x9b" "31m"},                                     // a C1 control as one byte
        {"\xc2\x9b" "31m", "\\xc2\\x9b" "31m"},                            // a C1 control in UTF-8
        {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\xc2\\x80 \\xc2\\x9f \xc2\xa0"},   // the ends of C1, then NBSP
        {"caf\xc3\xa9", "caf\xc3\xa9"},                                     // two bytes
        {"\xe2\x82\xac \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80", "\xe2\x82\xac \xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80"},
        {"\xf0\x9f\x8e\xb5 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf.wav", "\xf0\x9f\x8e\xb5 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf.wav"},
        // Overlong forms: CSI spelt in three bytes, '/' in two, and the lead
        // bytes that can begin only overlong forms.
        {"\xe0\x82\x9b" "2J", "\\xe0\\x82\\x9b" "2J"},
        {"\xc0\xaf \xc1\xbf", "\\xc0\\xaf \\xc1\\xbf"},
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        // UTF-16 surrogates, the first and the last.
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
        // Above U+10FFFF, and lead bytes that no code point has.
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf5\x80\x80\x80 \xff\xfe", "\\xf5\\x80\\x80\\x80 \\xff\\xfe"},
        // Cut short, at the end and before another character.
        {"\xe2\x82\xac \xe2\x82", "\xe2\x82\xac \\xe2\\x82"},
        {"\xf0\x9f\x8e.wav", "\\xf0\\x9f\\x8e.wav"},
        {"\xc3" "a", "\\xc3" "a"},
        {"\xe2\x82" "\xc3\xa9", "\\xe2\\x82" "\xc3\xa9"},
        // A continuation byte with nothing before it.
        {"\x80\xbf", "\\x80\\xbf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(printable(c.text), c.shown);
}

// NUL bytes are text like any other, and nothing is no text.
TEST(TerminalText, NulBytesAndNothing)
{
    EXPECT_EQ(printable(std::string("a\0b", 3)), "a\\x00b");
    std::size_t length = 99;
    ASSERT_EQ(specgate_printable(nullptr, 0, nullptr, 0, &length), SPECGATE_OK);
    EXPECT_EQ(length, 0u);
}

// A header's ids are bytes, not text: every byte outside printable ASCII
// is escaped, even where it would begin well-formed UTF-8.
TEST(TerminalText, HeaderBytesAreEscapedOneByOne)
{
    EXPECT_EQ(specgate_internal::bytesAsText("RIFF"), "RIFF");
    EXPECT_EQ(specgate_internal::bytesAsText(std::string("W\xc3\xa9V\0\x7f ~", 8)), "W\\xc3\\xa9V\\x00\\x7f ~");
}

}  // namespace
