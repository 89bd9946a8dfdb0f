// The text viewer: one modal window per text file fetched from the device.
// It shows the file's text in a monospace editor with both scroll bars and
// remembers its place and size in [view] of the settings file. Edits are
// never saved.
#pragma once

#include <QDialog>
#include <QFont>

class QPlainTextEdit;

namespace ostrel {

// "Lucida Console" 13 px when the system has it, else the system's
// monospace font at 13 px.
QFont ViewerFont();

class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget* owner);

    QPlainTextEdit* Memo1 = nullptr;

    // Places the window from [view] Top, Left, Height, Width.
    void FormShow();
    // Writes the window's top, left, height and width to [view] (no flush).
    void FormClose();

    // Loads the file's bytes into Memo1 (byte-order mark, else UTF-8, bytes
    // that are not UTF-8 as Latin-1). False when it cannot be read.
    bool LoadFile(const QString& path);
    void SetText(const QString& text);

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool placed_ = false;
    bool closed_ = false;
};

}  // namespace ostrel
