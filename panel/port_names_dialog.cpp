/*
 * Builds a two-column form of sixteen name fields and keeps its OK button in step with them. An
 * edit in a field runs the supplied check over all the fields again, which tints the failing ones
 * and enables OK when none fails. The caller reads the names back from the fields once the dialog
 * has closed.
 */
#include "panel/port_names_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kLongestName = 64;
}

PortNamesDialog::PortNamesDialog(const PortNames& names, std::function<bool(const QString&)> check, QWidget* parent)
    : QDialog(parent)
    , check_(std::move(check))
{
    setWindowTitle(tr("Port names"));
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Inputs")), 0, 1);
    grid->addWidget(new QLabel(tr("Outputs")), 0, 2);
    for (int channel = 0; channel < 8; ++channel) {
        grid->addWidget(new QLabel(QString::number(channel + 1)), channel + 1, 0);
        for (int column = 0; column < 2; ++column) {
            // Inputs fill 0 to 7 and outputs 8 to 15: column 1, channel 2 gives 1 * 8 + 2 = 10,
            // the name of output 3.
            const int index = column * 8 + channel;
            auto* field = new QLineEdit(names[index]);
            field->setMaxLength(kLongestName);
            field->setObjectName(QStringLiteral("%1%2")
                                     .arg(column ? QStringLiteral("output") : QStringLiteral("input"))
                                     .arg(channel + 1));
            field->setAccessibleName((column ? tr("Output %1 name") : tr("Input %1 name")).arg(channel + 1));
            // Connected after the text and the length limit are set, because Recheck() uses
            // buttons_, which does not exist yet while the fields are being made.
            connect(field, &QLineEdit::textChanged, this, [this] { Recheck(); });
            grid->addWidget(field, channel + 1, column + 1);
            fields_[index] = field;
        }
    }
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(tr("1 to 64 characters each, no control characters.")));
    layout->addWidget(new QLabel(tr("No line breaks, direction marks or invisible characters, and not only spaces.")));
    layout->addWidget(buttons_);
    // Judges the names passed in, so that a bad one is tinted and OK is right before the first
    // edit.
    Recheck();
}

PortNames PortNamesDialog::Names() const
{
    PortNames names;
    for (int i = 0; i < 16; ++i)
        names[i] = fields_[i]->text();
    return names;
}

bool PortNamesDialog::Acceptable() const
{
    for (const QLineEdit* field : fields_) {
        // An empty check_ accepts every name; calling an empty std::function would throw.
        if (check_ && !check_(field->text()))
            return false;
    }
    return true;
}

void PortNamesDialog::Recheck()
{
    for (QLineEdit* field : fields_) {
        const bool good = !check_ || check_(field->text());
        field->setStyleSheet(good ? QString() : QStringLiteral("QLineEdit { background: #ffd8d8; }"));
    }
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(Acceptable());
}

} // namespace corvane
