/*
 * Keeps text from outside literal in Qt widgets by escaping it, doubling its ampersands or
 * switching off rich text.
 */
#include "panel/plain_text.h"

#include <QLabel>
#include <QMessageBox>

namespace corvane {

QString PlainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>").arg(text.toHtmlEscaped());
}

QString PlainMenuText(const QString& text)
{
    // A copy, since replace() edits in place: "A & B" becomes "A && B", which Qt draws as "A & B".
    QString menu = text;
    return menu.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void SetPlainText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

void MakeLabelsPlain(QWidget* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        box->setTextFormat(Qt::PlainText);
    for (QLabel* label : dialog->findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
}

} // namespace corvane
