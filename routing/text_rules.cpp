#include "routing/text_rules.h"

#include <cstdint>

namespace corvane::routing {

namespace {

// Decodes the code point at bytes[at]; advances `at`. Returns -1 for anything
// that is not well-formed UTF-8.
long DecodeOne(std::string_view bytes, std::size_t& at)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    int extra = 0;
    long cp = 0;
    long minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        return -1; // a continuation byte, C0/C1 (always overlong), or F5..FF
    }
    if (bytes.size() - at <= static_cast<std::size_t>(extra))
        return -1;
    for (int i = 1; i <= extra; ++i) {
        const std::uint8_t next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return -1;
    at += static_cast<std::size_t>(extra) + 1;
    return cp;
}

bool IsLineSeparator(long cp) { return cp == 0x2028 || cp == 0x2029; }

bool IsBidiControl(long cp)
{
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E)
        || (cp >= 0x2066 && cp <= 0x2069);
}

bool IsInvisible(long cp)
{
    return cp == 0x00AD || cp == 0x034F || cp == 0x115F || cp == 0x1160 || (cp >= 0x180B && cp <= 0x180F)
        || (cp >= 0x200B && cp <= 0x200D) || (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0x206A && cp <= 0x206F)
        || cp == 0x3164 || cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xFFF9 && cp <= 0xFFFB);
}

// Unicode's space separators (general category Zs).
bool IsSpace(long cp)
{
    return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F
        || cp == 0x3000;
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        if (DecodeOne(bytes, at) < 0)
            return false;
    }
    return true;
}

LabelProblem CheckLabel(std::string_view utf8)
{
    if (utf8.empty())
        return LabelProblem::Empty;
    int characters = 0;
    bool onlySpaces = true;
    for (std::size_t at = 0; at < utf8.size();) {
        const long cp = DecodeOne(utf8, at);
        if (cp < 0)
            return LabelProblem::NotUtf8;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F))
            return LabelProblem::ControlCharacter;
        if (cp == 0xFEFF && characters == 0)
            return LabelProblem::ByteOrderMark;
        if (IsLineSeparator(cp))
            return LabelProblem::LineSeparator;
        if (IsBidiControl(cp))
            return LabelProblem::BidiControl;
        if (IsInvisible(cp))
            return LabelProblem::Invisible;
        onlySpaces = onlySpaces && IsSpace(cp);
        if (++characters > kMaxLabelCharacters)
            return LabelProblem::TooLong;
    }
    return onlySpaces ? LabelProblem::OnlySpaces : LabelProblem::None;
}

const char* LabelProblemText(LabelProblem problem)
{
    switch (problem) {
    case LabelProblem::None:
        return "is a usable name";
    case LabelProblem::Empty:
        return "is empty";
    case LabelProblem::TooLong:
        return "is longer than 64 characters";
    case LabelProblem::ControlCharacter:
        return "holds a control character";
    case LabelProblem::NotUtf8:
        return "is not valid UTF-8";
    case LabelProblem::ByteOrderMark:
        return "starts with U+FEFF (a byte-order mark)";
    case LabelProblem::LineSeparator:
        return "holds a line or paragraph separator";
    case LabelProblem::BidiControl:
        return "holds a character that changes the text's direction";
    case LabelProblem::Invisible:
        return "holds an invisible character";
    case LabelProblem::OnlySpaces:
        return "is only white space";
    }
    return "is not a usable name";
}

} // namespace corvane::routing
