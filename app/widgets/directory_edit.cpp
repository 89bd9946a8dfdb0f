/*
 * Builds a line edit with a "..." tool button beside it, and opens a modal folder dialog from that
 * button. Text and SetText go straight to the line edit, whose textChanged is passed on as the
 * widget's own signal. OpenDialog emits beforeDialog, runs the dialog, and emits afterDialog with
 * the chosen folder before writing it into the edit.
 */
#include "app/widgets/directory_edit.h"

#include "app/widgets/file_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <utility>

namespace ostrel {

DirectoryEdit::DirectoryEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    edit_ = new QLineEdit(this);
    button_ = new QToolButton(this);
    button_->setText(QStringLiteral("..."));
    button_->setObjectName(QStringLiteral("DirectoryEditButton"));
    // Stretch 1 gives the edit the spare width, while the button keeps its own size.
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    connect(edit_, &QLineEdit::textChanged, this, &DirectoryEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, &DirectoryEdit::OpenDialog);
}

QString DirectoryEdit::Text() const { return edit_->text(); }
void DirectoryEdit::SetText(const QString& text) { edit_->setText(text); }

void DirectoryEdit::OpenDialog() {
    emit beforeDialog();
    FileDialog dialog(this, texts_.Title, initialDir_);
    dialog.setObjectName(QStringLiteral("DirectoryEditDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!texts_.Folders.isEmpty()) {
        dialog.setOption(QFileDialog::HideNameFilterDetails, true);
        // One named filter whose pattern "*" matches every entry.
        dialog.setNameFilter(texts_.Folders + QStringLiteral(" (*)"));
    }
    // Pairs each dialog label with its text; only non-empty texts replace Qt's words.
    const std::pair<QFileDialog::DialogLabel, const QString*> labels[] = {
        {QFileDialog::LookIn, &texts_.LookIn}, {QFileDialog::FileName, &texts_.Folder},
        {QFileDialog::FileType, &texts_.FileType}, {QFileDialog::Accept, &texts_.Accept},
        {QFileDialog::Reject, &texts_.Reject}};
    for (const auto& [label, text] : labels)
        if (!text->isEmpty()) dialog.setLabelText(label, *text);
    QString chosen;
    // chosen stays empty when the dialog is rejected or returns no selection.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    emit afterDialog(chosen);
    // This comes after afterDialog, so the owner hears of the choice before the edit's textChanged
    // fires.
    if (!chosen.isEmpty()) edit_->setText(chosen);
}

}  // namespace ostrel
