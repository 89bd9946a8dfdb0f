#include "app/widgets/directory_edit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace ostrel {

DirectoryEdit::DirectoryEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    button_->setObjectName(QStringLiteral("DirectoryEditButton"));
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    connect(edit_, &QLineEdit::textChanged, this, &DirectoryEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, &DirectoryEdit::OpenDialog);
}

QString DirectoryEdit::Text() const { return edit_->text(); }
void DirectoryEdit::SetText(const QString& text) { edit_->setText(text); }

void DirectoryEdit::SetDialogTexts(const QString& title, const QString& accept, const QString& reject) {
    title_ = title;
    accept_ = accept;
    reject_ = reject;
}

void DirectoryEdit::OpenDialog() {
    emit beforeDialog();
    QFileDialog dialog(this, title_, initialDir_);
    dialog.setObjectName(QStringLiteral("DirectoryEditDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!accept_.isEmpty()) dialog.setLabelText(QFileDialog::Accept, accept_);
    if (!reject_.isEmpty()) dialog.setLabelText(QFileDialog::Reject, reject_);
    QString chosen;
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    emit afterDialog(chosen);
    if (!chosen.isEmpty()) edit_->setText(chosen);
}

}  // namespace ostrel
