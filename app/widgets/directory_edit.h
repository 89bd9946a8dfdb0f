// A folder editor: a line edit with a button that opens a folder dialog.
// DialogText holds the folder the page stands on; the text is the folder as
// typed or chosen. The owner hears before the dialog opens and after it
// closes (with the chosen folder, empty when cancelled). The dialog is a
// QFileDialog named "DirectoryEditDialog", shown modally.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

namespace ostrel {

class DirectoryEdit : public QWidget {
    Q_OBJECT
public:
    explicit DirectoryEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);
    QString DialogText() const { return dialogText_; }
    void SetDialogText(const QString& text) { dialogText_ = text; }
    QString InitialDir() const { return initialDir_; }
    void SetInitialDir(const QString& dir) { initialDir_ = dir; }

    // Caption, field labels and button texts of the folder dialog; an empty
    // one keeps Qt's own.
    struct DialogTexts {
        QString Title, LookIn, Folder, FileType, Accept, Reject;
        QString Folders;  // the name of the one file type the dialog shows
    };
    void SetDialogTexts(const DialogTexts& texts) { texts_ = texts; }

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }

signals:
    void textChanged(const QString& text);
    void beforeDialog();
    void afterDialog(const QString& chosen);

private:
    void OpenDialog();

    QLineEdit* edit_;
    QToolButton* button_;
    QString dialogText_;
    QString initialDir_;
    DialogTexts texts_;
};

}  // namespace ostrel
