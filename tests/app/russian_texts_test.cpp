// Every text a person sees has its Russian twin. The main window (every page
// and sub-page, whatever is hidden at the moment) and each dialog are walked
// once in English and once in Russian; a text that reads the same in both is
// a text that was never given its twin, unless it is one of the few that are
// the same in both languages: names of protocols, files, keys and measures,
// numbers and signs.
#include "window_fixture.h"

#include "app/dialogs/about_box.h"
#include "app/dialogs/access_dialog.h"
#include "app/dialogs/text_viewer.h"
#include "app/state/settings.h"
#include "app/widgets/directory_edit.h"
#include "platform/language.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>

namespace {

// Texts of one window by where they stand: "path/of/objectNames#what".
using Texts = std::map<QString, QString>;

// Same in both languages, each for its reason.
bool SameInBothLanguages(const QString& text) {
    static const QStringList kept = {
        // Measures, protocols, keys and file names of the device.
        "RDS PS:", "RDS RT:", "RSSI:", "SNR:", "api_id:", "icy-meta:", "ftp/icecast", "ALIAS.INI:", "ICECAST.INI:",
        "NET.INI:", "ACCESS.INI:", "TG.INI:", "http / https", "SOCKS 4", "SOCKS 5", "mp3", "ogg", "aac",
        // The level meters' channels; the language menu names each language in its own.
        "L", "R", "English", "Русский",
        // The product's name and its copyright line.
        "OstrelFMpro",
    };
    if (kept.contains(text)) return true;
    if (text.startsWith(QStringLiteral("Copyright "))) return true;
    // Time zones by their names.
    static const QRegularExpression zone(QStringLiteral("^GMT([+-]\\d+)?$"));
    if (zone.match(text).hasMatch()) return true;
    // No word at all: numbers, signs, "%p%".
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
    return !word.match(text).hasMatch() || text == QStringLiteral("%p%");
}

QString PathOf(const QObject* object, const QObject* root) {
    QStringList parts;
    for (const QObject* o = object; o && o != root; o = o->parent()) {
        QString name = o->objectName();
        if (name.isEmpty()) {
            const QObject* parent = o->parent();
            const int index = parent ? int(parent->children().indexOf(const_cast<QObject*>(o))) : 0;
            name = QStringLiteral("%1[%2]").arg(QString::fromLatin1(o->metaObject()->className())).arg(index);
        }
        parts.prepend(name);
    }
    return parts.join(QLatin1Char('/'));
}

// The operator's own words: the device list and its comment.
bool OperatorsData(const QObject* object) {
    const QString name = object->objectName();
    return name == QLatin1String("sComboBox1") || name == QLatin1String("sMemo2") ||
           name == QLatin1String("sCheckListBox1");
}

// Qt's own dialogs and the calendar speak the locale's words, not ours.
bool InsideQtOwnWidget(const QObject* object, const QObject* root) {
    for (const QObject* o = object->parent(); o && o != root; o = o->parent())
        if (qobject_cast<const QFileDialog*>(o) || qobject_cast<const QCalendarWidget*>(o)) return true;
    return qobject_cast<const QFileDialog*>(object) || qobject_cast<const QCalendarWidget*>(object);
}

void Collect(QWidget* root, Texts& out) {
    auto put = [&](const QObject* o, const char* what, const QString& text) {
        if (!text.isEmpty()) out[PathOf(o, root) + QLatin1Char('#') + QLatin1String(what)] = text;
    };
    put(root, "title", root->windowTitle());
    QList<QObject*> objects = root->findChildren<QObject*>();
    objects.prepend(root);
    for (QObject* o : objects) {
        if (InsideQtOwnWidget(o, root) || OperatorsData(o)) continue;
        if (auto* w = qobject_cast<QWidget*>(o)) {
            put(w, "tip", w->toolTip());
            if (w != root && w->isWindow()) put(w, "title", w->windowTitle());
        }
        if (auto* b = qobject_cast<QAbstractButton*>(o)) put(b, "text", b->text());
        if (auto* l = qobject_cast<QLabel*>(o)) put(l, "text", l->text());
        if (auto* g = qobject_cast<QGroupBox*>(o)) put(g, "title", g->title());
        if (auto* t = qobject_cast<QTabWidget*>(o)) {
            for (int i = 0; i < t->count(); ++i) {
                put(t->widget(i), "tab", t->tabText(i));
                put(t->widget(i), "tabtip", t->tabToolTip(i));
            }
        }
        if (auto* c = qobject_cast<QComboBox*>(o)) {
            for (int i = 0; i < c->count(); ++i) put(c, QString::number(i).toLatin1().constData(), c->itemText(i));
            put(c, "placeholder", c->placeholderText());
        }
        if (auto* e = qobject_cast<QLineEdit*>(o)) put(e, "placeholder", e->placeholderText());
        if (auto* e = qobject_cast<QPlainTextEdit*>(o)) put(e, "placeholder", e->placeholderText());
        if (auto* s = qobject_cast<QAbstractSpinBox*>(o)) put(s, "special", s->specialValueText());
        if (auto* s = qobject_cast<QSpinBox*>(o)) {
            put(s, "prefix", s->prefix());
            put(s, "suffix", s->suffix());
        }
        if (auto* p = qobject_cast<QProgressBar*>(o); p && p->isTextVisible()) put(p, "format", p->format());
        if (auto* m = qobject_cast<QMenu*>(o)) put(m, "title", m->title());
        if (auto* a = qobject_cast<QAction*>(o); a && !a->isSeparator()) put(a, "text", a->text());
        if (auto* t = qobject_cast<QTreeWidget*>(o); t && t->headerItem())
            for (int i = 0; i < t->columnCount(); ++i) put(t, "header", t->headerItem()->text(i));
    }
}

// What a file dialog shows, Qt's own words included: its labels and
// buttons, the places at its side, the file types offered, the column heads
// and, for each entry of the list, its size, type and date.
void CollectFileDialog(QFileDialog* dialog, Texts& out) {
    auto put = [&](const QString& where, const QString& text) {
        if (!text.isEmpty()) out[where] = text;
    };
    for (QLabel* l : dialog->findChildren<QLabel*>())
        if (l->isVisibleTo(dialog)) put(PathOf(l, dialog) + "#text", l->text());
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->isVisibleTo(dialog)) put(PathOf(b, dialog) + "#text", b->text());
    if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < types->count(); ++i) put(QStringLiteral("type#%1").arg(i), types->itemText(i));
    // The places but the user's own folder, named as the user is.
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar")))
        for (int i = 0; i < places->model()->rowCount(); ++i)
            if (const QString place = places->model()->index(i, 0).data().toString(); place != QDir::home().dirName())
                put(QStringLiteral("place#%1").arg(i), place);
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list) return;
    const QAbstractItemModel* model = list->model();
    for (int c = 0; c < model->columnCount(); ++c)
        put(QStringLiteral("head#%1").arg(c), model->headerData(c, Qt::Horizontal).toString());
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < model->rowCount(root); ++r) {
        const QString name = model->index(r, 0, root).data().toString();
        for (int c = 1; c < model->columnCount(root); ++c)
            put(name + QStringLiteral("#%1").arg(c), model->index(r, c, root).data().toString());
    }
}

// The texts left in English: where they stand and what they say.
QStringList Untranslated(const Texts& english, const Texts& russian) {
    QStringList out;
    for (const auto& [where, en] : english) {
        const auto ru = russian.find(where);
        if (ru == russian.end() || ru->second != en || SameInBothLanguages(en)) continue;
        out << where + QStringLiteral(" = \"") + en + QLatin1Char('"');
    }
    return out;
}

class RussianTextsTest : public WindowTest {
protected:
    // The window's texts in both languages, through its own menu items.
    std::pair<Texts, Texts> MainWindowTexts(const std::function<void(TOstrelForm&)>& prepare) {
        TOstrelForm& form = Open();
        prepare(form);
        std::pair<Texts, Texts> both;
        form.English1Click();
        Collect(&form, both.first);
        form.RussianClick();
        Collect(&form, both.second);
        form.English1Click();
        return both;
    }

    // A dialog's texts, made anew in each language as the program makes it.
    template <typename Make>
    std::pair<Texts, Texts> DialogTexts(Make make) {
        std::pair<Texts, Texts> both;
        for (bool russian : {false, true}) {
            ostrel::RussianUi = russian;
            make(russian ? both.second : both.first);
        }
        ostrel::RussianUi = false;
        return both;
    }
};

TEST_F(RussianTextsTest, MainWindowHasNoEnglishLeftInRussian) {
    const auto [en, ru] = MainWindowTexts([](TOstrelForm& form) {
        // As with a session that may configure, so that every page is built in.
        form.DeviceState.ConfigAccess = true;
        form.sPageControl2->setVisible(true);
    });
    ASSERT_GT(en.size(), 250u);
    ASSERT_FALSE(ru.empty());
    EXPECT_EQ(Untranslated(en, ru).join('\n').toStdString(), "");
}

TEST_F(RussianTextsTest, DialogsHaveNoEnglishLeftInRussian) {
    WriteSettings(
        "[devlist]\ncount=1\n[dev_1]\nname=Studio\nip=10.0.0.1\n[proxy]\nmode=5\naddr=10.0.0.2:3128\nlogin=u\n");
    TOstrelForm& form = Open();
    struct Dialog {
        const char* name;
        std::function<void(Texts&)> collect;
    };
    const Dialog dialogs[] = {
        {"access dialog, list",
         [&](Texts& t) {
             ostrel::TForm2 d(&form, QString());
             d.show();
             Collect(&d, t);
         }},
        {"access dialog, adding",
         [&](Texts& t) {
             ostrel::TForm2 d(&form, QString());
             d.show();
             d.sButton1Click();
             Collect(&d, t);
         }},
        {"access dialog, editing",
         [&](Texts& t) {
             ostrel::TForm2 d(&form, QString());
             d.show();
             d.SelectLine(0);
             d.sButton2Click();
             Collect(&d, t);
         }},
        {"about box",
         [&](Texts& t) {
             ostrel::TAboutBox box(&form);
             Collect(&box, t);
         }},
        {"text viewer",
         [&](Texts& t) {
             ostrel::TForm3 viewer(&form);
             viewer.setWindowTitle(QStringLiteral("3"));  // channel and file name, as the loader sets it
             Collect(&viewer, t);
         }},
        {"network warning",
         [&](Texts& t) {
             form.DeviceState.ConfigAccess = true;
             form.ShowPage(TOstrelForm::TuningPage);
             form.ShowConfigSubPage(4);
             OnNextModal([&](QWidget* box) { Collect(box, t); });
             form.sBitBtn38Click();
         }},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        const auto [en, ru] = DialogTexts(d.collect);
        ASSERT_FALSE(en.empty());
        ASSERT_FALSE(ru.empty());
        EXPECT_EQ(Untranslated(en, ru).join('\n').toStdString(), "");
    }
}

// Qt's own words follow the language too: an edit's context menu, as in
// every editor of the window.
TEST_F(RussianTextsTest, QtsOwnWordsFollowTheLanguage) {
    TOstrelForm& form = Open();
    auto menuTexts = [&] {
        std::unique_ptr<QMenu> menu(form.sEdit1->createStandardContextMenu());
        QStringList texts;
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) texts << a->text();
        return texts;
    };
    form.English1Click();
    const QStringList english = menuTexts();
    ASSERT_FALSE(english.isEmpty());
    EXPECT_TRUE(english.filter(QRegularExpression(QStringLiteral("^&Copy\\b"))).size() == 1)
        << english.join(' ').toStdString();
    form.RussianClick();
    const QStringList russian = menuTexts();
    ASSERT_EQ(russian.size(), english.size());
    for (int i = 0; i < english.size(); ++i) EXPECT_NE(russian[i], english[i]);
    form.English1Click();
    EXPECT_EQ(menuTexts(), english);
}

// Every file dialog of the program speaks the interface's language, Qt's
// own words included: the "Computer" place, the column heads, a folder's
// type, sizes and dates, which Qt would give in the system's locale.
TEST_F(RussianTextsTest, FileDialogsFollowTheLanguage) {
    QTemporaryDir files;
    ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("2025-03-05")));
    for (const auto& [name, size] :
         {std::pair{"notes.txt", 3}, std::pair{"14-00-00.mp3", 1500000}, std::pair{"update.upd", 22}}) {
        QFile f(QDir(files.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
    }
    TOstrelForm& form = Open();
    form.sPageControl1->setEnabled(true);  // as in a session, for the folder edit's button
    ostrel::Settings().WriteUpdateFolder(files.path() + "/");

    // Opens a dialog as the program does and reads it once its list is whole.
    auto read = [&](const std::function<void()>& open, int entries) {
        Texts texts;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return ADD_FAILURE() << "no file dialog";
            dialog->setViewMode(QFileDialog::Detail);
            auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            const bool listed = list && WaitUntil(
                                            [&] {
                                                const QAbstractItemModel* m = list->model();
                                                const QModelIndex root = list->rootIndex();
                                                if (m->rowCount(root) != entries) return false;
                                                for (int r = 0; r < entries; ++r)
                                                    if (m->index(r, 2, root).data().toString().isEmpty()) return false;
                                                return true;
                                            },
                                            5000);
            EXPECT_TRUE(listed) << "the list of " << files.path().toStdString();
            CollectFileDialog(dialog, texts);
            dialog->reject();
        });
        open();
        return texts;
    };
    struct Dialog {
        const char* name;
        int entries;  // in the list: the folder alone where only folders show
        std::function<void()> open;
    };
    const Dialog dialogs[] = {
        {"firmware file", 2, [&] { form.sButton3Click(); }},  // the folder and the *.upd file
        {"save a copy", 4,
         [&] {
             form.SaveDialog1->setDirectory(files.path());
             form.SaveDialog1->exec();
         }},
        {"backup folder", 1,
         [&] {
             form.sDirectoryEdit1->SetDialogText(files.path());
             form.sDirectoryEdit1->Button()->click();
         }},
    };
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        form.English1Click();
        const Texts en = read(d.open, d.entries);
        form.RussianClick();
        const Texts ru = read(d.open, d.entries);
        form.English1Click();
        ASSERT_TRUE(en.count("place#0") && en.count("head#2")) << en.size() << " texts read";
        EXPECT_EQ(Untranslated(en, ru).join('\n').toStdString(), "");
    }
}

// The check itself: a text set in English only is found, one that is the
// same in both for its reason is not.
TEST(RussianTextsCheck, FindsATextLeftInEnglish) {
    const Texts en = {{"a#text", "Download"}, {"b#text", "RSSI:"}, {"c#text", "12.5"}, {"d#text", "Apply"}};
    const Texts ru = {{"a#text", "Download"}, {"b#text", "RSSI:"}, {"c#text", "12.5"}, {"d#text", "Применить"}};
    EXPECT_EQ(Untranslated(en, ru), QStringList{"a#text = \"Download\""});
}

}  // namespace
