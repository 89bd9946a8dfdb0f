// The archive page of a window connected to a simulator of the test's own:
// the tree items by their texts, clicks on them, the playback buttons, and
// a folder opened on channel 1.
#pragma once

#include "window_fixture.h"

#include "app/widgets/channel_button.h"
#include "app/window/app_globals.h"

#include <QCoreApplication>
#include <QPoint>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

class ArchiveWindowFixture : public SimWindowTest {
protected:
    TOstrelForm& F() { return *form_; }

    // The item reached from the root by texts, or null.
    QTreeWidgetItem* Item(const QStringList& texts) {
        QTreeWidgetItem* item = F().sTreeView1->topLevelItem(0);
        if (!item || item->text(0) != texts.value(0)) return nullptr;
        for (int i = 1; i < texts.size() && item; ++i) {
            QTreeWidgetItem* next = nullptr;
            for (int k = 0; k < item->childCount(); ++k)
                if (item->child(k)->text(0) == texts[i]) next = item->child(k);
            item = next;
        }
        return item;
    }
    // Where the item is drawn, scrolled into view.
    QPoint Centre(QTreeWidgetItem* item) {
        F().sTreeView1->scrollToItem(item);
        return F().sTreeView1->visualItemRect(item).center();
    }
    void Click(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(F().sTreeView1->viewport(), Qt::LeftButton, {}, Centre(item));
    }
    void DoubleClick(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        Click(item);
        QTest::mouseDClick(F().sTreeView1->viewport(), Qt::LeftButton, {}, Centre(item));
    }

    // Connected, archive page, channel 1, folder 2024 listed as far as `file`.
    void OpenYear(const QString& file) {
        F().sButton1Click();
        ASSERT_TRUE(WaitUntil([&] { return F().sBitBtn1->isEnabled(); }, 8000));
        F().sPageControl1->setCurrentIndex(TOstrelForm::ArchivePage);
        F().sBitBtn21->click();
        ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]"}) != nullptr; }, 5000));
        Click(Item({"[/]", "[2024]"}));
        ASSERT_TRUE(WaitUntil([&] { return Item({"[/]", "[2024]", file}) != nullptr; }, 5000));
    }

    // Previous, play/pause, stop, next: which are enabled.
    bool Buttons(bool prev, bool play, bool stop, bool next) {
        return F().sBitBtn9->isEnabled() == prev && F().sBitBtn10->isEnabled() == play &&
               F().sBitBtn11->isEnabled() == stop && F().sBitBtn12->isEnabled() == next;
    }

    // Test processes run side by side and share the user's private temporary
    // folder; a window that closes deletes the files of its run's prefix,
    // which another process started in the same second shares. A player's
    // file must outlive such a neighbour: a prefix of this process's own (no
    // run's prefix starts with "z").
    static void OwnTempPrefix() {
        ostrel::TempPrefix = QStringLiteral("zt%1_").arg(QCoreApplication::applicationPid());
    }
};
