#include "routing/text_rules.h"

#include <QByteArrayView>
#include <QChar>

namespace corvane::routing {

namespace {

bool IsLineSeparator(char32_t cp) { return cp == 0x2028 || cp == 0x2029; }

bool IsBidiControl(char32_t cp)
{
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E)
        || (cp >= 0x2066 && cp <= 0x2069);
}

// Shown as nothing: every format character (category Cf: the zero-width
// space and joiners, the soft hyphen, U+FEFF, the tag characters, ...), and
// Unicode's other default-ignorable code points, which are no format
// characters: the combining grapheme joiner U+034F, the Hangul fillers
// U+115F, U+1160, U+3164 and U+FFA0, the Khmer inherent vowels U+17B4 and
// U+17B5, the Mongolian free variation selectors U+180B..U+180F, the
// variation selectors U+FE00..U+FE0F and U+E0100..U+E01EF, and the
// reserved U+FFF0..U+FFF8 and U+E0000..U+E0FFF; and the Braille blank
// U+2800, a character shown as an empty cell.
bool IsInvisible(char32_t cp)
{
    return QChar::category(cp) == QChar::Other_Format || cp == 0x034F || cp == 0x115F || cp == 0x1160 || cp == 0x17B4
        || cp == 0x17B5 || (cp >= 0x180B && cp <= 0x180F) || cp == 0x2800 || cp == 0x3164
        || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFFA0 || (cp >= 0xFFF0 && cp <= 0xFFF8)
        || (cp >= 0xE0000 && cp <= 0xE0FFF);
}

// What shows something of its own: not a space (category Zs) and not a mark
// (a combining accent shows only on what it follows).
bool IsVisible(char32_t cp)
{
    switch (QChar::category(cp)) {
    case QChar::Separator_Space:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return false;
    default:
        return true;
    }
}

} // namespace

bool IsValidUtf8(std::string_view bytes)
{
    return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8();
}

LabelProblem CheckLabel(std::string_view utf8)
{
    if (utf8.empty())
        return LabelProblem::Empty;
    if (!IsValidUtf8(utf8))
        return LabelProblem::NotUtf8;
    int characters = 0;
    bool visible = false;
    // Decoded here (valid UTF-8, checked above): Qt's decoding would drop a
    // byte-order mark at the start.
    for (std::size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int i = 1; i <= extra; ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[at + static_cast<std::size_t>(i)]) & 0x3F);
        at += static_cast<std::size_t>(extra) + 1;
        if (QChar::category(cp) == QChar::Other_Control)
            return LabelProblem::ControlCharacter;
        if (cp == 0xFEFF && characters == 0)
            return LabelProblem::ByteOrderMark;
        if (IsLineSeparator(cp))
            return LabelProblem::LineSeparator;
        if (IsBidiControl(cp))
            return LabelProblem::BidiControl;
        if (IsInvisible(cp))
            return LabelProblem::Invisible;
        visible = visible || IsVisible(cp);
        if (++characters > kMaxLabelCharacters)
            return LabelProblem::TooLong;
    }
    return visible ? LabelProblem::None : LabelProblem::OnlySpaces;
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
