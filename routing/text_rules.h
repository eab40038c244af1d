#pragma once

// Rules for text that crosses the remote-control connection, over UTF-8
// bytes (Qt Core's Unicode tables, no other Qt).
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
//   - a control character (category Cc: U+0000..U+001F, U+007F..U+009F): a
//     name is one line of the protocol and one line of a menu;
//   - a U+FEFF (byte-order mark) at its start: text conversions (Qt's UTF-8
//     decoding among them) drop it there, so the name would change on its
//     way in;
//   - not UTF-8 (or, as Qt text, holding a lone surrogate).
// And a name the window could not show as one readable line, or that shows
// other than it is:
//   - a line or paragraph separator (U+2028, U+2029; the other characters
//     that break a line are control characters);
//   - a bidirectional formatting character, which would reorder the text
//     around the name: the marks U+200E, U+200F and U+061C, the embeddings
//     and overrides U+202A..U+202E and the isolates U+2066..U+2069;
//   - an invisible character: every other format character (category Cf:
//     the zero-width space, joiners, word joiner, soft hyphen, U+FEFF
//     anywhere, the tag characters U+E0001 and U+E0020..U+E007F, the
//     interlinear annotation marks, the musical formats U+1D173..U+1D17A,
//     ...), Unicode's other default-ignorable code points (variation
//     selectors U+FE00..U+FE0F and U+E0100..U+E01EF, the Mongolian ones
//     U+180B..U+180F, the combining grapheme joiner U+034F, the Khmer vowels
//     U+17B4 and U+17B5, the Hangul fillers U+115F, U+1160, U+3164, U+FFA0,
//     the reserved U+FFF0..U+FFF8 and U+E0000..U+E0FFF), and the Braille
//     blank U+2800;
//   - nothing visible: only white space (any Unicode space, category Zs)
//     and combining marks. Spaces before or after other characters are
//     kept, like every other character.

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
