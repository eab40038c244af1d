#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <functional>

class QDialogButtonBox;
class QLineEdit;

namespace corvane {

// The sixteen port names: inputs 1-8 at 0-7, outputs 1-8 at 8-15.
using PortNames = std::array<QString, 16>;

// "Port names": edits all sixteen names at once. OK stays disabled while a
// name fails `check` (the rule the names are kept by).
class PortNamesDialog : public QDialog {
    Q_OBJECT
public:
    PortNamesDialog(const PortNames& names, std::function<bool(const QString&)> check, QWidget* parent = nullptr);

    PortNames Names() const;
    QLineEdit* Field(int index) const { return fields_[index]; }
    bool Acceptable() const;

private:
    void Recheck();

    std::array<QLineEdit*, 16> fields_{};
    std::function<bool(const QString&)> check_;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace corvane
