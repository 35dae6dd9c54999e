#include "warnings/terminaltext.h"

namespace specgate_internal {

namespace {

std::string escaped(unsigned char c)
{
    const char* digits = "0123456789abcdef";
    return {'\\', 'x', digits[c >> 4], digits[c & 15]};
}

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at
// text[i], or 0 where none does. The second byte's range is what rules out
// overlong forms (e0 80..9f, f0 80..8f), UTF-16 surrogates (ed a0..bf) and
// code points above U+10FFFF (f4 90..bf); c0, c1 and f5..ff begin none.
std::size_t wellFormedLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = byte(0);
    const struct {
        unsigned char lowest, highest;  // the lead byte
        std::size_t length;
        unsigned char secondLowest, secondHighest;
    } forms[] = {
        {0xc2, 0xdf, 2, 0x80, 0xbf}, {0xe0, 0xe0, 3, 0xa0, 0xbf}, {0xe1, 0xec, 3, 0x80, 0xbf},
        {0xed, 0xed, 3, 0x80, 0x9f}, {0xee, 0xef, 3, 0x80, 0xbf}, {0xf0, 0xf0, 4, 0x90, 0xbf},
        {0xf1, 0xf3, 4, 0x80, 0xbf}, {0xf4, 0xf4, 4, 0x80, 0x8f},
    };
    for (const auto& form : forms) {
        if (c < form.lowest || c > form.highest)
            continue;
        if (i + form.length > text.size() || byte(1) < form.secondLowest || byte(1) > form.secondHighest)
            return 0;
        for (std::size_t k = 2; k < form.length; ++k) {
            if ((byte(k) & 0xc0) != 0x80)
                return 0;
        }
        return form.length;
    }
    return 0;
}

}  // namespace

std::string terminalText(std::string_view text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        // A well-formed sequence stays, but for the C1 controls that it can
        // spell (0xc2 0x80 .. 0x9f). Every byte that begins no well-formed
        // sequence is escaped on its own: a lone 0x9b is a C1 control to a
        // terminal that takes 8-bit controls, and e0 82 9b is CSI to a lax
        // decoder.
        const std::size_t length = wellFormedLength(text, i);
        const bool c1 = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (length > 0 && !c1) {
            shown.append(text, i, length);
            i += length;
        } else {
            const std::size_t escapedLength = c1 ? 2 : 1;
            for (std::size_t k = 0; k < escapedLength; ++k)
                shown += escaped(static_cast<unsigned char>(text[i + k]));
            i += escapedLength;
        }
    }
    return shown;
}

std::string bytesAsText(std::string_view bytes)
{
    std::string shown;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        // A lone byte of 0x80 or above is no text; to a terminal that takes
        // 8-bit controls, 0x9b is an escape.
        if (c < 0x20 || c >= 0x7f)
            shown += escaped(c);
        else
            shown += byte;
    }
    return shown;
}

}  // namespace specgate_internal
