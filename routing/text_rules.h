#pragma once

// Rules for text that crosses the remote-control connection: plain code, no Qt.
//
// Every byte a client sends must be UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
//
// Port names: the one rule for every way in (a client, the names dialog,
// the settings file). A name is kept exactly as given: nothing is stripped,
// trimmed or recomposed, so the name a client is acknowledged is the name
// every client, the panel and the file get. A name that would not survive
// that unchanged is refused instead:
//   - empty, or longer than 64 characters (code points, not bytes);
//   - a control character (U+0000..U+001F, U+007F..U+009F): a name is one
//     line of the protocol and one line of a menu;
//   - a U+FEFF (byte-order mark) at its start: text conversions (Qt's UTF-8
//     decoding among them) drop it there, so the name would change on its
//     way in;
//   - not UTF-8 (or, as Qt text, holding a lone surrogate).
// And a name the window could not show as one readable line:
//   - a line or paragraph separator (U+2028, U+2029; the other characters
//     that break a line are control characters);
//   - a bidirectional formatting character, which would reorder the text
//     around the name: the marks U+200E, U+200F and U+061C, the embeddings
//     and overrides U+202A..U+202E and the isolates U+2066..U+2069;
//   - an invisible character: the zero-width space, non-joiner and joiner
//     U+200B..U+200D, the word joiner and invisible operators
//     U+2060..U+2064, the deprecated formats U+206A..U+206F, U+FEFF anywhere,
//     the soft hyphen U+00AD, the combining grapheme joiner U+034F, the
//     Mongolian vowel separator and variation selectors U+180B..U+180F, the
//     Hangul fillers U+115F, U+1160, U+3164, U+FFA0, and the interlinear
//     annotation marks U+FFF9..U+FFFB;
//   - only white space (any Unicode space: U+0020, U+00A0, U+1680,
//     U+2000..U+200A, U+202F, U+205F, U+3000). Spaces before or after other
//     characters are kept, like every other character.

#include <string_view>

namespace corvane::routing {

constexpr int kMaxLabelCharacters = 64;

bool IsValidUtf8(std::string_view bytes);

enum class LabelProblem {
    None,
    Empty,
    TooLong,
    ControlCharacter,
    NotUtf8,
    ByteOrderMark, // starts with U+FEFF
    LineSeparator, // U+2028 or U+2029
    BidiControl, // reorders the text around it
    Invisible, // zero-width or otherwise not shown
    OnlySpaces, // nothing but white space
};

// Checks a name given as UTF-8.
LabelProblem CheckLabel(std::string_view utf8);

// A short English reason, for logs: "is longer than 64 characters".
const char* LabelProblemText(LabelProblem problem);

} // namespace corvane::routing
