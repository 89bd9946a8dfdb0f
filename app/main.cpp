// Program entry: process-wide services, the main window and the event loop.
#include "app/window/application.h"
#include "app/window/gui_notifier.h"
#include "app/window/main_form.h"
#include "platform/sockets.h"
#include "platform/worker_thread.h"

#include <cstdlib>
#include <ctime>
#include <exception>

int main(int argc, char** argv) {
    // A peer that closes its end must never end the program.
    ostrel::net::IgnoreSigpipe();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    ostrel::TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("ostrelfm"));
    ostrel::TApplication::ApplyStyle();
    int result = 0;
    try {
        TOstrelForm form;
        ostrel::InstallGuiNotifier(&form);
        form.show();
        app.exec();
        ostrel::SetNotifier(nullptr);
    } catch (const std::exception& e) {
        ostrel::TApplication::ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ostrel::TApplication::ShowException(QString());
    }
    // Workers still blocked in a hand-over return without it; then the
    // self-freeing ones are joined.
    ostrel::EndSynchronize();
    ostrel::JoinSelfFreeingWorkers();
    return result;
}
