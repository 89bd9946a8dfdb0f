// What the user reads on a control of the main window: its text, title or
// tab caption, found by the control's objectName.
#pragma once

#include <QString>

class QObject;
class QWidget;

namespace ostrel::ui {

// The window itself for its own name, else the child of that name (widgets,
// menus and menu items); null when there is none.
QObject* FindControl(QWidget* window, const char* name);

void SetCaption(QObject* control, const QString& text);
QString Caption(const QObject* control);

}  // namespace ostrel::ui
