// The main menu and its handlers.
#include "app/window/main_form.h"

#include "app/dialogs/about_box.h"
#include "app/dialogs/access_dialog.h"
#include "app/window/app_globals.h"
#include "app/window/form_builder.h"
#include "app/state/settings.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>

// The bar holds the Configuration menu and About, which is a plain action on the bar rather than a
// menu. Configuration holds access setup, the device and language submenus, a separator and Exit.
void TOstrelForm::BuildMenu() {
    using ostrel::Named;
    MainMenu1 = Named(new QMenuBar(this), "MainMenu1");
    setMenuBar(MainMenu1);

    A1 = Named(new QMenu(QStringLiteral("Configuration"), this), "A1");
    SettingUpAccess = Named(new QAction(QStringLiteral("Setting up access"), this), "SettingUpAccess");
    // A2 starts empty. A1Click rebuilds it each time, and ReportMissingAudioDevice treats an empty
    // A2 as meaning no device was found.
    A2 = Named(new QMenu(QStringLiteral("Audio Device"), this), "A2");
    L1 = Named(new QMenu(QStringLiteral("Language(Язык)"), this), "L1");
    English1 = Named(new QAction(QStringLiteral("English"), this), "English1");
    Russian = Named(new QAction(QStringLiteral("Русский"), this), "Russian");
    N1 = Named(new QAction(this), "N1");
    N1->setSeparator(true);
    E1 = Named(new QAction(QStringLiteral("Exit"), this), "E1");
    S1 = Named(new QAction(QStringLiteral("About"), this), "S1");

    // The two language items check themselves as a radio pair.
    auto* languages = new QActionGroup(this);
    languages->setExclusive(true);
    for (QAction* item : {English1, Russian}) {
        item->setCheckable(true);
        languages->addAction(item);
        L1->addAction(item);
    }
    // The exclusive group keeps exactly one of the two items checked after this first check.
    English1->setChecked(true);

    A1->addAction(SettingUpAccess);
    A1->addMenu(A2);
    A1->addMenu(L1);
    A1->addAction(N1);
    A1->addAction(E1);
    MainMenu1->addMenu(A1);
    MainMenu1->addAction(S1);

    // The device list is refreshed when Configuration opens, before the submenu can be reached. A2
    // therefore already holds fresh entries and its enabled state.
    connect(A1, &QMenu::aboutToShow, this, &TOstrelForm::A1Click);
    connect(SettingUpAccess, &QAction::triggered, this, &TOstrelForm::SettingUpAccessClick);
    connect(English1, &QAction::triggered, this, &TOstrelForm::English1Click);
    connect(Russian, &QAction::triggered, this, &TOstrelForm::RussianClick);
    connect(E1, &QAction::triggered, this, &TOstrelForm::E1Click);
    connect(S1, &QAction::triggered, this, &TOstrelForm::S1Click);
}

void TOstrelForm::S1Click() {
    ostrel::TAboutBox box(this);
    box.exec();
}

void TOstrelForm::SettingUpAccessClick() {
    // The position is saved before the dialog opens, because FormShow runs once the dialog closes.
    SaveWindowPosition();
    {
        // Made fresh, modal, destroyed when it closes; it reads only the
        // entry chosen here.
        ostrel::TForm2 dialog(this, sComboBox1->currentText());
        dialog.exec();
    }
    // Whatever the dialog saved: the list, the selection, Connect, the comment.
    FormShow(nullptr);
}

void TOstrelForm::E1Click() {
    // CloseSession(true) stops the timers and frees the connection, the workers and playback
    // before the window closes.
    if (SessionActive) CloseSession(true);  // Disconnect
    close();
}
