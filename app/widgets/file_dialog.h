// The program's file dialogs, in the interface's language like every other
// window. Qt takes its own words (the "Computer" entry, the column heads)
// when a dialog is made, so a dialog is made after the language's Qt
// translation is in (TApplication::UseQtTexts) and made anew when the
// language changes; it is Qt's own dialog, never the desktop's, which would
// speak the desktop's language; and its list shows sizes, dates and the
// folder type in the interface's language, where Qt's list would show them
// in the system's locale (often C, that is English).
#pragma once

#include <QFileDialog>

namespace ostrel {

class FileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit FileDialog(QWidget* parent = nullptr, const QString& caption = QString(),
                        const QString& directory = QString());

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool shown_ = false;
};

}  // namespace ostrel
