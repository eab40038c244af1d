#include "remote/ascii_text.h"

namespace corvane::remote {

std::vector<std::uint8_t> AsciiText(const QString& text)
{
    std::vector<std::uint8_t> out;
    const QString plain = text.normalized(QString::NormalizationForm_D);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const QChar c = plain[i];
        if (c.category() == QChar::Mark_NonSpacing)
            continue; // an accent, taken off the letter before it
        if (c.isHighSurrogate() && i + 1 < plain.size() && plain[i + 1].isLowSurrogate())
            ++i; // one character, one '?'
        out.push_back(c.unicode() >= 0x20 && c.unicode() < 0x7F ? static_cast<std::uint8_t>(c.unicode()) : '?');
    }
    return out;
}

} // namespace corvane::remote
