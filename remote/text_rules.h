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

#include <string_view>

namespace corvane::remote {

constexpr int kMaxLabelCharacters = 64;

bool IsValidUtf8(std::string_view bytes);

enum class LabelProblem {
    None,
    Empty,
    TooLong,
    ControlCharacter,
    NotUtf8,
    ByteOrderMark, // starts with U+FEFF
};

// Checks a name given as UTF-8.
LabelProblem CheckLabel(std::string_view utf8);

// A short English reason, for logs: "is longer than 64 characters".
const char* LabelProblemText(LabelProblem problem);

} // namespace corvane::remote
