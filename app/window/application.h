// The application object: an exception that escapes an event handler is
// shown to the user and the program goes on.
#pragma once

#include <QApplication>

namespace ostrel {

class TApplication : public QApplication {
    Q_OBJECT
public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The skin: the application style sheet from the resources.
    static void ApplyStyle();

    // Qt's own words (an edit's context menu, the file dialogs, the
    // standard buttons) in the language of the interface: Qt's Russian
    // translation while `russian`, Qt's English otherwise.
    static void UseQtTexts(bool russian);

    // Shows the text of an exception in an error box.
    static void ShowException(const QString& text);
};

}  // namespace ostrel
