#pragma once

// Text from outside the program (a port name, a preset name, a client's
// address, a message or a path that holds one) shown as written, never
// interpreted. Every place in the window that shows such text goes through
// one of these.
//
// Qt reads a label's, a message box's and every tooltip's text as HTML when
// it looks like HTML (Qt::mightBeRichText): a name "<img src=…>" would be
// loaded, "<font size=7>" would show large. And a button's, a menu's or an
// action's text takes "&" as the mark of a shortcut key.
// - Widgets that have a text format (QLabel, QMessageBox and the labels of
//   the standard dialogs) are set to Qt::PlainText.
// - A tooltip has no text format of its own, and a marker that only defeats
//   the guess (a leading newline, a zero-width character) would show or
//   could be undone by the next Qt's guess. So a tooltip is always given as
//   HTML that Qt recognises as such, holding the text escaped
//   (QString::toHtmlEscaped) in a span that keeps its spaces: whatever the
//   text holds, it is shown character for character.
// - Menu, action and button texts double every "&".
// Item views (tables, lists, trees) and accessible names and descriptions
// show their text plain already; their tooltips go through PlainToolTip.

#include <QString>

class QLabel;
class QWidget;

namespace corvane {

// A tooltip showing `text` literally; empty for empty (no tooltip).
QString PlainToolTip(const QString& text);

// `text` for a menu, action or button: every "&" shown as itself.
QString PlainMenuText(const QString& text);

// Sets `label` to show `text` as plain text.
void SetPlainText(QLabel* label, const QString& text);

// Makes every label of `dialog` (a QMessageBox, a QInputDialog, ...) plain
// text; call it after the dialog's texts are set.
void MakeLabelsPlain(QWidget* dialog);

} // namespace corvane
