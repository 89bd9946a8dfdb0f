// Message boxes for the running program: the notifier shows a QMessageBox
// with the matching icon, later, from the main thread's event loop, so that
// no caller (least of all a worker's synchronous call) waits behind a modal
// loop.
#pragma once

#include "platform/notifier.h"

#include <QMessageBox>

class QWidget;

namespace ostrel {

QMessageBox::Icon BoxIconFor(BoxIcon icon);

// Installs the notifier; boxes are owned by `parent` while it exists.
void InstallGuiNotifier(QWidget* parent);

}  // namespace ostrel
