// The interface language: the two menu items and the rewrite of every
// caption of the main window.
#include "app/window/main_form.h"

#include "app/window/app_globals.h"
#include "app/window/application.h"
#include "app/window/captions.h"
#include "app/state/settings.h"
#include "app/window/ui_texts.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QPushButton>

void TOstrelForm::English1Click() {
    ostrel::Settings().WriteLanguage(false);
    ostrel::RussianUi = false;
    ApplyLanguage();
}

void TOstrelForm::RussianClick() {
    ostrel::Settings().WriteLanguage(true);
    ostrel::RussianUi = true;
    ApplyLanguage();
}

void TOstrelForm::ApplyLanguage() {
    using namespace ostrel::ui;
    // 1. The disk usage line, from the lister's last report.
    if (ArchiveLister) RewriteDiskUsage();

    // Qt's own words (edit menus, file dialogs, standard buttons) first: the
    // file dialogs are made anew with them, then take their captions below.
    ostrel::TApplication::UseQtTexts(ostrel::RussianUi);
    MakeUpdateDialog();
    MakeSaveDialog();

    // 2. Every caption in the chosen language.
    for (const ControlText& t : MainWindowTexts())
        if (QObject* control = ostrel::ui::FindControl(this, t.control)) SetCaption(control, t.text.Pick());
    for (const ItemText& t : MainWindowItemTexts()) {
        auto* combo = qobject_cast<QComboBox*>(ostrel::ui::FindControl(this, t.control));
        if (combo && t.item < combo->count()) combo->setItemText(t.item, t.text.Pick());
    }
    sButton1->setText((SessionActive ? kDisconnectCaption : kConnectCaption).Pick());
    // The calendar's month and day names.
    sMonthCalendar1->setLocale(ostrel::InterfaceLocale());

    // 3. The copies, which follow the language just set.
    for (const TextCopy& c : MainWindowCopies()) {
        QObject* source = ostrel::ui::FindControl(this, c.source);
        QObject* target = ostrel::ui::FindControl(this, c.target);
        if (source && target) SetCaption(target, Caption(source));
    }
}
