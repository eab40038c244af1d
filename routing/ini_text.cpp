/*
 * Works on the file's bytes as a list of line spans. Lines makes that list, and Problem, ReadGroup
 * and WriteGroup each walk it, while DecodeValue and EncodeValue turn one value to text and back.
 * Nothing is remembered between calls. ReadGroup and WriteGroup do not check the layout, so a
 * caller runs Problem on the same bytes first.
 */
#include "routing/ini_text.h"

#include <QCoreApplication>
#include <QList>

namespace corvane::routing::ini_text {

namespace {

// '\n' is not in the list because Lines has already cut the file there.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsBlank(text.back()))
        text.chop(1);
    return text;
}

// The value of `c` in `base`, or -1 when it is no digit of it: '8' is 8 in base 16 but -1 in base
// 8, which ends an octal escape.
int DigitValue(char c, int base)
{
    int digit = -1;
    if (c >= '0' && c <= '9')
        digit = c - '0';
    else if (c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
    return digit < base ? digit : -1;
}

// One line of the file: where it is, and what it is.
struct Line {
    qsizetype begin = 0;
    qsizetype end = 0; // past its text, before the line break ("\n" or "\r\n")
    qsizetype next = 0; // past the line break
    QByteArray section; // the section the line is in (a header: its own)
    QByteArray key; // a "key=value" line: its key
    // A view into the bytes given to Lines, so a Line must not outlive them; section and key are
    // copies.
    QByteArrayView value; // and its value
    bool header = false;
};

// After a byte-order mark the spans cover the file without a gap, each beginning at the `next` of
// the one before, so WriteGroup can copy untouched lines byte for byte. "[a]\r\nk=v" gives begin
// 0, end 3, next 5, then begin 5, end 8, next 8.
QList<Line> Lines(QByteArrayView file)
{
    QList<Line> lines;
    QByteArray section;
    qsizetype at = file.startsWith("\xEF\xBB\xBF") ? 3 : 0; // a UTF-8 byte-order mark
    while (at < file.size()) {
        Line line;
        line.begin = at;
        const qsizetype newline = file.indexOf('\n', at);
        line.end = newline < 0 ? file.size() : newline;
        line.next = newline < 0 ? file.size() : newline + 1;
        // The first test keeps an empty line from looking at a byte before its own start.
        if (line.end > line.begin && file[line.end - 1] == '\r')
            --line.end;
        at = line.next;
        const QByteArrayView text = Trimmed(file.sliced(line.begin, line.end - line.begin));
        if (text.startsWith('[')) {
            // A header without ']' still opens a section, named by the rest of the line: "[abc"
            // gives "abc". Refusing it is left to Problem.
            const qsizetype close = text.indexOf(']');
            section = Trimmed(text.sliced(1, (close < 0 ? text.size() : close) - 1)).toByteArray();
            line.header = true;
        } else if (!text.startsWith(';')) {
            // The first '=' divides the line, so later ones belong to the value.
            if (const qsizetype equals = text.indexOf('='); equals >= 0) {
                line.key = Trimmed(text.first(equals)).toByteArray();
                line.value = text.sliced(equals + 1);
            }
        }
        line.section = section;
        lines.append(line);
    }
    return lines;
}

} // namespace

// Collects raw bytes in `utf8` and converts them only at an escape or at the end, so a character
// of several bytes is decoded whole. For example, "a;b" in quotes followed by ; note gives a;b.
std::optional<QString> DecodeValue(QByteArrayView value)
{
    value = Trimmed(value);
    QString text;
    QByteArray utf8; // raw bytes not yet added to `text`
    const auto flush = [&] {
        text += QString::fromUtf8(utf8);
        utf8.clear();
    };
    const bool quoted = value.startsWith('"');
    bool closed = false;
    qsizetype at = quoted ? 1 : 0;
    while (at < value.size()) {
        const char c = value[at++];
        if (quoted && c == '"') {
            closed = true;
            break;
        }
        if (!quoted && (c == '"' || c == ','))
            return std::nullopt;
        if (!quoted && c == ';') {
            // Blanks before a comment are not part of the value, but only raw bytes are dropped: a
            // tab written as \t is already in `text` and stays.
            while (!utf8.isEmpty() && IsBlank(utf8.back()))
                utf8.chop(1);
            break;
        }
        if (c != '\\') {
            utf8 += c;
            continue;
        }
        if (at == value.size())
            return std::nullopt;
        const char escape = value[at++];
        char16_t unit = 0;
        switch (escape) {
        case 'a':
            unit = u'\a';
            break;
        case 'b':
            unit = u'\b';
            break;
        case 'f':
            unit = u'\f';
            break;
        case 'n':
            unit = u'\n';
            break;
        case 'r':
            unit = u'\r';
            break;
        case 't':
            unit = u'\t';
            break;
        case 'v':
            unit = u'\v';
            break;
        case '"':
        case '\'':
        case '?':
        case '\\':
            unit = static_cast<char16_t>(escape);
            break;
        default: {
            // \x and hex digits, or octal digits: as many as follow, the
            // number's low 16 bits one UTF-16 unit.
            const int base = escape == 'x' ? 16 : 8;
            // An octal escape has no letter before its digits, so the character just taken is read
            // again as the first digit. An unknown escape such as \q then yields no digit and is
            // refused below.
            if (base == 8)
                --at;
            const qsizetype first = at;
            unsigned number = 0;
            // Masking at each step keeps any run of digits from overflowing: \x12345 goes from
            // 0x1234 to 0x2345.
            for (int digit; at < value.size() && (digit = DigitValue(value[at], base)) >= 0; ++at)
                number = (number * base + static_cast<unsigned>(digit)) & 0xFFFFu;
            if (at == first)
                return std::nullopt;
            unit = static_cast<char16_t>(number);
        }
        }
        // The bytes before the escape must go in first, or the text would come out of order.
        flush();
        text += QChar(unit);
    }
    flush();
    if (quoted) {
        if (!closed)
            return std::nullopt;
        const QByteArrayView rest = Trimmed(value.sliced(at));
        if (!rest.isEmpty() && !rest.startsWith(';'))
            return std::nullopt;
    }
    // Tested on the decoded text, and before the single '@': "@@x" gives "@x", while "@x" is
    // refused.
    if (text.startsWith(QLatin1String("@@")))
        return text.sliced(1);
    if (text.startsWith(QLatin1Char('@')))
        return std::nullopt;
    return text;
}

// The inverse of DecodeValue: @a;b is written as "@@a;b" with its quotes, and reads back as @a;b.
QByteArray EncodeValue(const QString& text)
{
    const QByteArray utf8 = (text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text).toUtf8();
    QByteArray value;
    // Without quotes, DecodeValue would trim spaces at either end.
    bool quote = utf8.startsWith(' ') || utf8.endsWith(' ');
    for (const char c : utf8) {
        if (c == ';' || c == ',' || c == '=')
            quote = true;
        if (c == '"' || c == '\\')
            value += '\\';
        value += c;
    }
    return quote ? '"' + value + '"' : value;
}

// Checks the layout only and decodes no value, so a line holding a stored object passes here and
// comes out of ReadGroup as nullopt.
QString Problem(QByteArrayView file)
{
    if (!file.isValidUtf8())
        return QCoreApplication::translate("IniText", "it is not UTF-8 text");
    int number = 0;
    for (const Line& line : Lines(file)) {
        ++number;
        const QByteArrayView text = Trimmed(file.sliced(line.begin, line.end - line.begin));
        // This comes before the key tests because Lines gives "#a=b" a key; as a comment it may
        // stand even before the first header.
        if (text.isEmpty() || text.startsWith(';') || text.startsWith('#'))
            continue;
        if (line.header) {
            // Nothing but blanks may follow the ']', so "[a] ; note" is refused too.
            if (!text.endsWith(']') || line.section.isEmpty())
                return QCoreApplication::translate("IniText", "line %1 is not a whole [group] header").arg(number);
            continue;
        }
        if (line.key.isEmpty())
            return QCoreApplication::translate(
                "IniText", "line %1 is neither a [group], a key=value line nor a comment")
                .arg(number);
        if (line.section.isEmpty())
            return QCoreApplication::translate("IniText", "line %1 is a key=value line before any [group]").arg(number);
    }
    return {};
}

// The last line for a key counts even when it is not plain text: k=a followed by k=@b gives
// nullopt, not "a".
QMap<QString, std::optional<QString>> ReadGroup(QByteArrayView file, const QString& group)
{
    const QByteArray name = group.toUtf8();
    QMap<QString, std::optional<QString>> values;
    for (const Line& line : Lines(file)) {
        if (line.section == name && !line.key.isEmpty())
            values.insert(QString::fromUtf8(line.key), DecodeValue(line.value));
    }
    return values;
}

// Plans the fate of each line first, then builds the result in one pass. "[u]\nk=1\nk=2\n" with
// k=3 and m=4 becomes "[u]\nk=3\nm=4\n": the first k is removed, the last replaced, and m added
// after it.
QByteArray WriteGroup(QByteArrayView file, const QString& group, const QMap<QString, QString>& values)
{
    const QByteArray name = group.toUtf8();
    // Used for added lines only; existing lines keep the breaks they have.
    const QByteArray lineBreak = file.contains("\r\n") ? "\r\n" : "\n";
    const QList<Line> lines = Lines(file);

    // What becomes of each line: kept, replaced, removed; and what follows it.
    QList<std::optional<QByteArray>> replaced(lines.size());
    QList<bool> removed(lines.size(), false);
    qsizetype groupEnd = -1; // the last header or key line of the group's last section
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Blank and comment lines do not count, so new keys go above the blank line that parts
        // this group from the next.
        if (lines[i].section == name && (lines[i].header || !lines[i].key.isEmpty()))
            groupEnd = i;
    }
    QByteArray added; // new keys, at groupEnd
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QByteArray key = it.key().toUtf8();
        const QByteArray line = key + '=' + EncodeValue(it.value());
        qsizetype last = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].section == name && lines[i].key == key) {
                if (last >= 0)
                    removed[last] = true;
                last = i;
            }
        }
        if (last >= 0)
            replaced[last] = line;
        else
            added += line + lineBreak;
    }

    // Keeps a byte-order mark, which lies before the first span.
    QByteArray out = file.first(lines.isEmpty() ? file.size() : lines.front().begin).toByteArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (!removed[i]) {
            out += replaced[i] ? *replaced[i] : file.sliced(line.begin, line.end - line.begin).toByteArray();
            out += file.sliced(line.end, line.next - line.end);
        }
        // The line at groupEnd is never a removed one, since a removed line has a later line for
        // its key in the same group.
        if (i == groupEnd && !added.isEmpty()) {
            // The group may end the file without a line break; the first new key would otherwise
            // join its last line.
            if (!out.isEmpty() && !out.endsWith('\n'))
                out += lineBreak;
            out += added;
        }
    }
    // The group has no header yet: end an unfinished last line, then leave one blank line before
    // the new header.
    if (groupEnd < 0 && !added.isEmpty()) {
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += lineBreak;
        if (!out.isEmpty())
            out += lineBreak;
        out += '[' + name + ']' + lineBreak + added;
    }
    return out;
}

} // namespace corvane::routing::ini_text
