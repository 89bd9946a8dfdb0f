// The access settings dialog "Setting up access": the device list of the
// settings file, edited in memory and written by Save, and the proxy
// settings, written at once by their own Apply. The main window's menu
// command creates it, shows it modally and destroys it when it closes.
//
// Every control keeps its given name as member and objectName; the handlers
// keep their names. What needs no widget (the address, the limits, the check
// against the list, the save) lives in app/state/access_settings.h and
// app/state/settings.h.
#pragma once

#include "app/state/access_settings.h"
#include "devicelink/device_record.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace ostrel {

// The dialog's texts in both languages, keyed by objectName.
struct AccessDialogText {
    const char* control;
    TextTwin text;
};
const std::vector<AccessDialogText>& AccessDialogTexts();
// Captions of sGroupBox3 while adding and editing.
extern const TextTwin kAddDeviceCaption;
extern const TextTwin kEditDeviceCaption;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    // Client size of the window.
    static constexpr int kClientWidth = 516;
    static constexpr int kClientHeight = 278;

    // comboText: the text of the main window's connection combo box, the
    // entry the operator last chose.
    TForm2(QWidget* owner, QString comboText);
    ~TForm2() override;

    // Device list.
    QGroupBox* sGroupBox1 = nullptr;
    QListWidget* sCheckListBox1 = nullptr;
    QPushButton* sButton1 = nullptr;  // Add
    QPushButton* sButton2 = nullptr;  // Edit
    QPushButton* sButton3 = nullptr;  // Delete
    QPushButton* sButton4 = nullptr;  // Save
    // Device editor (in the same place as the list).
    QGroupBox* sGroupBox3 = nullptr;
    QLabel* sLabel4 = nullptr;
    QLineEdit* sEdit3 = nullptr;  // name
    QLabel* sLabel1 = nullptr;
    QLineEdit* sEdit4 = nullptr;  // address[:port]
    QLabel* sLabel5 = nullptr;
    QLineEdit* sEdit5 = nullptr;  // login
    QLabel* sLabel6 = nullptr;
    QLineEdit* sMaskEdit1 = nullptr;  // password
    QLabel* sLabel7 = nullptr;
    QLineEdit* sEdit7 = nullptr;  // comment
    QCheckBox* sCheckBox1 = nullptr;  // Direct connection
    QPushButton* sButton8 = nullptr;  // Cancel
    QPushButton* sButton9 = nullptr;  // Apply
    // Proxy.
    QGroupBox* sGroupBox2 = nullptr;
    QCheckBox* sCheckBox43 = nullptr;
    QComboBox* sComboBox7 = nullptr;
    QLabel* sLabel65 = nullptr;
    QLineEdit* sEdit66 = nullptr;  // proxy address
    QLabel* sLabel2 = nullptr;
    QLineEdit* sEdit1 = nullptr;  // proxy login
    QLabel* sLabel3 = nullptr;
    QLineEdit* sMaskEdit2 = nullptr;  // proxy password
    QPushButton* sButton5 = nullptr;  // Apply

    // The entry being added; null while an entry is edited or no editor is open.
    std::unique_ptr<DeviceRecord> PendingEntry;
    // The dialog's copy of the device list: entry i is line i and is saved
    // as "dev_<i+1>".
    std::vector<DeviceRecord> Entries;

    // Handlers.
    void FormShow();
    void FormClose();
    void sButton1Click();
    void sButton2Click();
    void sButton3Click();
    void sButton4Click();
    void sButton8Click();
    void sButton9Click();
    void sEdit3Change();
    void sButton5Click();
    void sCheckBox43Click();
    void sComboBox7Change();
    // A tick of the list changed: it is the entry's Disabled bit.
    void sCheckListBox1ClickCheck(QListWidgetItem* item);
    // Another line was chosen: Edit and Delete follow the selection.
    void sCheckListBox1Change();

    // The selected line, -1 for none (the list's current line alone, which
    // focus may set, is no selection).
    int SelectedLine() const;
    // Selects a line; -1 selects none.
    void SelectLine(int line);
    // The line of the entry being edited; -1 while adding or in the list.
    int EditedLine() const { return editedLine_; }

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    void BuildDeviceList();
    void BuildDeviceEditor();
    void BuildProxy();
    void ApplyTexts();
    void ShowEditor(bool editor);
    void UpdateListButtons();
    void ApplyProxyRules();
    // Puts the program's changes into the list without running its handlers.
    void SetLine(int line, const QString& text, bool ticked);
    EntryInput EditorInput() const;
    void Refuse(const QString& caption, const QString& text, QWidget* focus);
    QWidget* EditOf(AccessField field) const;

    QString comboText_;
    int editedLine_ = -1;
    bool shown_ = false;
    bool updatingList_ = false;
};

}  // namespace ostrel
