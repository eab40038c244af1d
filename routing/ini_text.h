#pragma once

// Text values in an INI file of the layout QSettings (IniFormat) reads and
// writes: "[group]" lines, "key=value" lines, ';' comments. Plain code over
// bytes; nothing here decodes a value as anything but text.
//
// QSettings itself turns a value such as "@Variant(...)" into an object
// through QDataStream, whose lengths are taken from the file as they stand:
// a few bytes can ask for gigabytes. A file another program or a person left
// is outside input, so it is read here instead, as text only; a value that is
// not plain text is reported as such and never decoded.
//
// What is read as text is what QSettings reads from the same line: leading
// and trailing blanks dropped; either unquoted or one "quoted" string (a
// ';' outside quotes starts a comment); the escapes \a \b \f \n \r \t \v
// \" \' \? \\, \x and hex digits, \ and octal digits (both as one UTF-16
// unit); the text is UTF-8; a leading "@@" stands for "@". Anything else
// QSettings would read otherwise, or might: a list (a ',' outside quotes),
// a leading "@" (a stored object), text after the closing quote, a quote not
// closed on its line, any other escape, a line continued by '\'.

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <optional>

namespace corvane::routing::ini_text {

// The value of one "key=value" line as text; nullopt when it is not plain
// text (see above).
std::optional<QString> DecodeValue(QByteArrayView value);

// `text` as QSettings writes a text value. `text` holds no control
// character (U+0000..U+001F, U+007F..U+009F), as a port name does not.
QByteArray EncodeValue(const QString& text);

// Why `file` does not read as such an INI file of text values, naming the
// first line that does not ("line 3 is neither a [group], a key=value line
// nor a comment"); empty when it does. Every line must be blank, a comment
// (';' or '#'), a "[group]" header, or a "key=value" line after a header;
// and the file must be UTF-8. A file of another kind (a script, a program)
// is not written into.
QString Problem(QByteArrayView file);

// The keys of every "[group]" section of `file` (a later line for a key
// replaces an earlier one), each with its text or nullopt (not plain text).
QMap<QString, std::optional<QString>> ReadGroup(QByteArrayView file, const QString& group);

// `file` with `values` (key -> text, as EncodeValue takes it) set in
// "[group]": each key's last line in the group replaced, its earlier lines
// removed, a new key added at the end of the group's last section, a new
// group at the end of the file. Every other line stays as it was. Groups and
// keys are plain: letters, digits and "-._".
QByteArray WriteGroup(QByteArrayView file, const QString& group, const QMap<QString, QString>& values);

} // namespace corvane::routing::ini_text
