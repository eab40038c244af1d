#pragma once

// Rules for text that crosses the remote-control connection: plain code, no Qt.
//
// Every byte a client sends must be UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF). A port name is 1 to 64 characters
// (code points, not bytes) with no control character (U+0000..U+001F,
// U+007F..U+009F): a name is one line of the protocol and one line of a menu.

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
};

// Checks a name given as UTF-8.
LabelProblem CheckLabel(std::string_view utf8);

// A short English reason, for logs: "is longer than 64 characters".
const char* LabelProblemText(LabelProblem problem);

} // namespace corvane::remote
