/*
 * Builds and runs the access dialog: a device list and a device editor that share one place, with
 * only one of them visible, and a proxy group below them. Entries holds the working copy of the
 * device list, and list line i always stands for Entries[i]; Add, Edit and Delete change only that
 * copy, and Save writes it to the settings. The editor is in adding mode while PendingEntry is set
 * and in editing mode while editedLine_ holds a valid line; Apply checks the input with CheckEntry
 * before changing Entries. The proxy group is checked with CheckProxy and written at once by its
 * own Apply. FormShow reloads everything on first show, and done drops every unsaved change
 * through FormClose.
 */
#include "app/dialogs/access_dialog.h"

#include "app/state/install_defaults.h"
#include "app/state/settings.h"
#include "app/window/captions.h"
#include "app/window/form_builder.h"
#include "platform/notifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QValidator>

namespace ostrel {

// Title of sGroupBox3, set by sButton1Click when adding and by sButton2Click when editing.
const TextTwin kAddDeviceCaption{"Add new device", "Добавление нового устройства"};
const TextTwin kEditDeviceCaption{"Edit device parameters", "Изменение параметров устройства"};

// Built once on first use; ApplyTexts looks up each name with FindControl and skips names with no
// control, and "Form2" names the dialog itself.
const std::vector<AccessDialogText>& AccessDialogTexts() {
    static const std::vector<AccessDialogText> texts = {
        {"Form2", {"Setting up access", "Настройка доступа"}},
        {"sGroupBox1", {"Device list", "Список устройств"}},
        {"sButton1", {"Add", "Добавить"}},
        {"sButton2", {"Edit", "Изменить"}},
        {"sButton3", {"Delete", "Удалить"}},
        {"sButton4", {"Save", "Сохранить"}},
        {"sGroupBox3", {"Device", "Устройство"}},
        {"sLabel4", {"Name:", "Имя:"}},
        {"sLabel1", {"Address:", "Адрес:"}},
        {"sLabel5", {"Login:", "Логин:"}},
        {"sLabel6", {"Password:", "Пароль:"}},
        {"sLabel7", {"Comment:", "Комментарий:"}},
        {"sCheckBox1", {"Direct connection", "Прямое подключение"}},
        {"sButton8", {"Cancel", "Отменить"}},
        {"sButton9", {"Apply", "Применить"}},
        {"sGroupBox2", {"Network settings", "Настройка параметров сети"}},
        {"sCheckBox43", {"Use proxy server:", "Использовать прокси:"}},
        // The proxy group shows the editor's words.
        {"sLabel65", {"Address:", "Адрес:"}},
        {"sLabel2", {"Login:", "Логин:"}},
        {"sLabel3", {"Password:", "Пароль:"}},
        {"sButton5", {"Apply", "Применить"}},
    };
    return texts;
}

namespace {

// Items of sComboBox7 by proxy kind; the protocol names read the same in
// both languages.
const TextTwin kProxyKinds[] = {
    {"system settings", "системные настройки"},
    {"http / https", "http / https"},
    {"SOCKS 4", "SOCKS 4"},
    {"SOCKS 5", "SOCKS 5"},
};

// What the address edits show while empty (set with the other texts).
const TextTwin kAddressPlaceholder{"host:port", "хост:порт"};

// An edit takes no more than its field keeps (UTF-8 bytes, or characters
// for the operator's own words); typing stops there and a longer paste is
// refused, never cut.
class LimitValidator : public QValidator {
public:
    // The validator is parented to the edit, so it is destroyed with it.
    LimitValidator(Measure measure, int limit, QObject* parent) : QValidator(parent), measure_(measure), limit_(limit) {}
    // Invalid, not Intermediate, makes the edit reject the whole change: with a limit of 4
    // characters, typing a fifth after "abcd" gives a size of 5 and the keystroke is dropped.
    State validate(QString& input, int&) const override { return SizeOf(input, measure_) <= limit_ ? Acceptable : Invalid; }

private:
    Measure measure_;
    int limit_;
};

// Returns the edit it was given, with the limit attached.
QLineEdit* LimitedEdit(QLineEdit* edit, Measure measure, int limit) {
    edit->setValidator(new LimitValidator(measure, limit, edit));
    return edit;
}

}  // namespace

// A tool window with only a title and a close button; comboText_ picks the line to select on show
// and is handed to SaveDeviceList.
TForm2::TForm2(QWidget* owner, QString comboText)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      comboText_(std::move(comboText)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Setting up access"));
    setModal(true);

    auto* column = ColumnIn(this, 6, 4);
    BuildDeviceList();
    BuildDeviceEditor();
    BuildProxy();
    // The list and the editor take the same place; one is hidden.
    column->addWidget(sGroupBox1, 1);
    column->addWidget(sGroupBox3, 1);
    column->addWidget(sGroupBox2, 0);
    // Only the list shows at first; ShowEditor swaps the two groups later.
    sGroupBox3->hide();

    setFixedSize(kClientWidth, kClientHeight);
}

TForm2::~TForm2() = default;

void TForm2::BuildDeviceList() {
    OSTREL_CREATE(sGroupBox1, QGroupBox, QStringLiteral("Device list"), this);
    auto* row = RowIn(sGroupBox1, 6, 6);
    OSTREL_CREATE(sCheckListBox1, QListWidget, sGroupBox1);
    // Single selection, so SelectedLine needs to read only the first selected item.
    sCheckListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    row->addWidget(sCheckListBox1, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    OSTREL_CREATE(sButton1, QPushButton, QStringLiteral("Add"), sGroupBox1);
    OSTREL_CREATE(sButton2, QPushButton, QStringLiteral("Edit"), sGroupBox1);
    OSTREL_CREATE(sButton3, QPushButton, QStringLiteral("Delete"), sGroupBox1);
    OSTREL_CREATE(sButton4, QPushButton, QStringLiteral("Save"), sGroupBox1);
    for (QPushButton* b : {sButton1, sButton2, sButton3}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(sButton4);
    for (QPushButton* b : {sButton1, sButton2, sButton3, sButton4}) {
        b->setMinimumWidth(96);
        // Without auto-default, Return does not click a button just because it has focus.
        b->setAutoDefault(false);
    }
    row->addLayout(buttons);

    connect(sButton1, &QPushButton::clicked, this, &TForm2::sButton1Click);
    connect(sButton2, &QPushButton::clicked, this, &TForm2::sButton2Click);
    connect(sButton3, &QPushButton::clicked, this, &TForm2::sButton3Click);
    connect(sButton4, &QPushButton::clicked, this, &TForm2::sButton4Click);
    // itemChanged also fires for texts and ticks set by the program, which is why SetLine raises
    // updatingList_.
    connect(sCheckListBox1, &QListWidget::itemChanged, this, &TForm2::sCheckListBox1ClickCheck);
    connect(sCheckListBox1, &QListWidget::itemSelectionChanged, this, &TForm2::sCheckListBox1Change);
}

void TForm2::BuildDeviceEditor() {
    OSTREL_CREATE(sGroupBox3, QGroupBox, QStringLiteral("Device"), this);
    auto* grid = GridIn(sGroupBox3, 6, 4);
    OSTREL_CREATE(sLabel4, QLabel, QStringLiteral("Name:"), sGroupBox3);
    OSTREL_CREATE(sEdit3, QLineEdit, sGroupBox3);
    OSTREL_CREATE(sLabel1, QLabel, QStringLiteral("Address:"), sGroupBox3);
    OSTREL_CREATE(sEdit4, QLineEdit, sGroupBox3);
    OSTREL_CREATE(sLabel5, QLabel, QStringLiteral("Login:"), sGroupBox3);
    OSTREL_CREATE(sEdit5, QLineEdit, sGroupBox3);
    OSTREL_CREATE(sLabel6, QLabel, QStringLiteral("Password:"), sGroupBox3);
    OSTREL_CREATE(sMaskEdit1, QLineEdit, sGroupBox3);
    OSTREL_CREATE(sLabel7, QLabel, QStringLiteral("Comment:"), sGroupBox3);
    OSTREL_CREATE(sEdit7, QLineEdit, sGroupBox3);
    OSTREL_CREATE(sCheckBox1, QCheckBox, QStringLiteral("Direct connection"), sGroupBox3);
    OSTREL_CREATE(sButton8, QPushButton, QStringLiteral("Cancel"), sGroupBox3);
    OSTREL_CREATE(sButton9, QPushButton, QStringLiteral("Apply"), sGroupBox3);
    sMaskEdit1->setEchoMode(QLineEdit::Password);
    // The device address edit gets no limit; CheckEntry judges it whole when Apply is pressed.
    LimitedEdit(sEdit3, Measure::Chars, access_limits::NameChars);
    LimitedEdit(sEdit5, Measure::Utf8Bytes, access_limits::LoginBytes);
    LimitedEdit(sMaskEdit1, Measure::Utf8Bytes, access_limits::PasswordBytes);
    LimitedEdit(sEdit7, Measure::Chars, access_limits::CommentChars);
    for (QPushButton* b : {sButton8, sButton9}) {
        b->setMinimumWidth(96);
        b->setAutoDefault(false);
    }

    grid->addWidget(sLabel4, 0, 0);
    grid->addWidget(sEdit3, 0, 1);
    grid->addWidget(sLabel1, 0, 2);
    grid->addWidget(sEdit4, 0, 3);
    grid->addWidget(sLabel5, 1, 0);
    grid->addWidget(sEdit5, 1, 1);
    grid->addWidget(sLabel6, 1, 2);
    grid->addWidget(sMaskEdit1, 1, 3);
    grid->addWidget(sLabel7, 2, 0);
    // The comment edit spans columns 1 to 3, under both pairs of fields.
    grid->addWidget(sEdit7, 2, 1, 1, 3);
    auto* actions = new QHBoxLayout;
    actions->addWidget(sCheckBox1);
    actions->addStretch(1);
    actions->addWidget(sButton8);
    actions->addWidget(sButton9);
    grid->addLayout(actions, 3, 0, 1, 4);
    // The empty stretching row below keeps the fields pressed to the top of the group.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Any change to a field or the check box enables Apply, so code that fills the editor must
    // turn Apply off again afterwards.
    for (QLineEdit* e : {sEdit3, sEdit4, sEdit5, sEdit7, sMaskEdit1})
        connect(e, &QLineEdit::textChanged, this, &TForm2::sEdit3Change);
    connect(sCheckBox1, &QCheckBox::toggled, this, &TForm2::sEdit3Change);
    connect(sButton8, &QPushButton::clicked, this, &TForm2::sButton8Click);
    connect(sButton9, &QPushButton::clicked, this, &TForm2::sButton9Click);
}

void TForm2::BuildProxy() {
    OSTREL_CREATE(sGroupBox2, QGroupBox, QStringLiteral("Network settings"), this);
    OSTREL_CREATE(sCheckBox43, QCheckBox, QStringLiteral("Use proxy server:"), sGroupBox2);
    OSTREL_CREATE(sComboBox7, QComboBox, sGroupBox2);
    // Items go in kProxyKinds order, so the combo index is the kind index: 0 is system settings
    // and 2 is SOCKS 4, the two cases ApplyProxyRules tests, and it is the index passed to
    // ProxyMode.
    for (const TextTwin& kind : kProxyKinds) sComboBox7->addItem(QString::fromUtf8(kind.en));
    OSTREL_CREATE(sLabel65, QLabel, QStringLiteral("Address:"), sGroupBox2);
    OSTREL_CREATE(sEdit66, QLineEdit, sGroupBox2);
    OSTREL_CREATE(sLabel2, QLabel, QStringLiteral("Login:"), sGroupBox2);
    OSTREL_CREATE(sEdit1, QLineEdit, sGroupBox2);
    OSTREL_CREATE(sLabel3, QLabel, QStringLiteral("Password:"), sGroupBox2);
    OSTREL_CREATE(sMaskEdit2, QLineEdit, sGroupBox2);
    OSTREL_CREATE(sButton5, QPushButton, QStringLiteral("Apply"), sGroupBox2);
    sMaskEdit2->setEchoMode(QLineEdit::Password);
    // The address takes whatever is typed: cut short it would lose its port
    // without a word, so Apply checks it whole, as the device address.
    LimitedEdit(sEdit1, Measure::Utf8Bytes, access_limits::ProxyLoginBytes);
    LimitedEdit(sMaskEdit2, Measure::Utf8Bytes, access_limits::ProxyPasswordBytes);
    sButton5->setMinimumWidth(96);
    sButton5->setAutoDefault(false);

    // The check box and the kind on a line of their own, so that the
    // address gets the group's whole width in both languages.
    auto* column = ColumnIn(sGroupBox2, 6, 4);
    auto* use = new QHBoxLayout;
    use->addWidget(sCheckBox43);
    use->addWidget(sComboBox7);
    use->addStretch(1);
    column->addLayout(use);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(sLabel65, 0, 0, Qt::AlignRight);
    grid->addWidget(sEdit66, 0, 1, 1, 4);
    grid->addWidget(sLabel2, 1, 0, Qt::AlignRight);
    grid->addWidget(sEdit1, 1, 1);
    grid->addWidget(sLabel3, 1, 2);
    grid->addWidget(sMaskEdit2, 1, 3);
    grid->addWidget(sButton5, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    column->addLayout(grid);

    // Every change to the kind or to the three proxy edits goes through sComboBox7Change, which
    // re-applies the rules and enables Apply.
    connect(sCheckBox43, &QCheckBox::toggled, this, &TForm2::sCheckBox43Click);
    connect(sComboBox7, &QComboBox::currentIndexChanged, this, &TForm2::sComboBox7Change);
    for (QLineEdit* e : {sEdit66, sEdit1, sMaskEdit2})
        connect(e, &QLineEdit::textChanged, this, &TForm2::sComboBox7Change);
    connect(sButton5, &QPushButton::clicked, this, &TForm2::sButton5Click);
}

void TForm2::showEvent(QShowEvent* event) {
    // shown_ makes FormShow run only on the first show of this dialog object, after it has been
    // centred over the owner's frame.
    if (!shown_) {
        shown_ = true;
        // Centred over the main window.
        if (QWidget* owner = parentWidget()) move(owner->window()->frameGeometry().center() - rect().center());
        FormShow();
    }
    QDialog::showEvent(event);
}

// Unsaved changes are dropped on every close before the base class ends the dialog.
void TForm2::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TForm2::ApplyTexts() {
    for (const AccessDialogText& t : AccessDialogTexts())
        if (QObject* control = ui::FindControl(this, t.control)) ui::SetCaption(control, t.text.Pick());
    // Bounded by both counts, so a combo with more or fewer items than kProxyKinds is never
    // indexed past either.
    for (int i = 0; i < sComboBox7->count() && i < int(std::size(kProxyKinds)); ++i)
        sComboBox7->setItemText(i, kProxyKinds[i].Pick());
    for (QLineEdit* address : {sEdit4, sEdit66}) address->setPlaceholderText(kAddressPlaceholder.Pick());
}

// ---- Loading and closing ---------------------------------------------------

void TForm2::FormShow() {
    Settings settings;
    const InstallDefaults defaults = LoadInstallDefaults();

    // 1. Captions in the language of the moment.
    ApplyTexts();

    // 2. The list page, empty.
    ShowEditor(false);
    PendingEntry.reset();
    editedLine_ = -1;
    // The flag keeps the selection and item handlers quiet while the list is emptied.
    updatingList_ = true;
    sCheckListBox1->clear();
    updatingList_ = false;

    // 3. Every entry, disabled ones unticked.
    Entries = LoadEditableDeviceEntries(settings, defaults);
    QStringList lines;
    for (size_t i = 0; i < Entries.size(); ++i) {
        lines << EntryListText(Entries[i]);
        // Each entry's line number equals its index, so SetLine appends it as a new item.
        SetLine(int(i), lines.last(), EntryEnabled(Entries[i]));
    }

    // 4. The entry the main window has chosen.
    SelectLine(FindListLine(lines, comboText_));

    // 5. Proxy.
    const Settings::Proxy proxy = settings.ReadProxy();
    sComboBox7->setCurrentIndex(ProxyKindIndex(proxy.Mode));
    // setChecked emits toggled only when the state changes, so the explicit call below makes sure
    // the enable rules always run.
    sCheckBox43->setChecked(ProxyInUse(proxy.Mode));
    sEdit66->setText(proxy.Address);
    sEdit1->setText(proxy.Login);
    sMaskEdit2->setText(proxy.Password);

    // 6. Enable rules.
    sCheckBox43Click();
    // The rule calls and the setText calls above enabled Apply; nothing has been changed yet, so
    // it starts off.
    sButton5->setEnabled(false);
    UpdateListButtons();
    // Save starts off, and only a real change to Entries turns it on.
    sButton4->setEnabled(false);
}

void TForm2::FormClose() {
    // Nothing is written; unsaved changes are dropped.
    PendingEntry.reset();
    Entries.clear();
    editedLine_ = -1;
}

// ---- Device list -----------------------------------------------------------

void TForm2::SetLine(int line, const QString& text, bool ticked) {
    // New QListWidgetItem(list) always appends, so callers pass either an existing row or the
    // current count.
    updatingList_ = true;
    QListWidgetItem* item = sCheckListBox1->item(line);
    if (!item) {
        item = new QListWidgetItem(sCheckListBox1);
        // User-checkable gives the tick box, but the text itself cannot be edited.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    }
    item->setText(text);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    updatingList_ = false;
}

int TForm2::SelectedLine() const {
    const QList<QListWidgetItem*> selected = sCheckListBox1->selectedItems();
    // Uses the selected items, not currentRow, so a row that is current only through focus counts
    // as none.
    return selected.isEmpty() ? -1 : sCheckListBox1->row(selected.first());
}

void TForm2::SelectLine(int line) {
    if (line >= 0 && line < sCheckListBox1->count()) {
        // ClearAndSelect makes the row both the current row and the only selected one.
        sCheckListBox1->setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
    } else {
        sCheckListBox1->clearSelection();
        sCheckListBox1->setCurrentRow(-1);
    }
}

void TForm2::UpdateListButtons() {
    const int line = SelectedLine();
    // The range test against Entries keeps Edit and Delete off if the list and Entries ever differ
    // in length; Delete always follows Edit.
    sButton2->setEnabled(line >= 0 && line < int(Entries.size()));
    sButton3->setEnabled(sButton2->isEnabled());
}

void TForm2::sCheckListBox1Change() {
    if (!updatingList_) UpdateListButtons();
}

// Only a tick the user changes counts: program updates are ignored, and a tick that already
// matches the entry's enabled state does nothing. Example: an enabled entry is unticked, so ticked
// is false and EntryEnabled is true; the entry is disabled and Save is enabled.
void TForm2::sCheckListBox1ClickCheck(QListWidgetItem* item) {
    if (updatingList_ || !item) return;
    const int line = sCheckListBox1->row(item);
    if (line < 0 || line >= int(Entries.size())) return;
    const bool ticked = item->checkState() == Qt::Checked;
    if (EntryEnabled(Entries[size_t(line)]) == ticked) return;
    SetEntryEnabled(Entries[size_t(line)], ticked);
    sButton4->setEnabled(true);
}

void TForm2::ShowEditor(bool editor) {
    sGroupBox1->setVisible(!editor);
    sGroupBox3->setVisible(editor);
}

void TForm2::sButton1Click() {
    // A fresh record with editedLine_ at -1 marks adding mode.
    PendingEntry = std::make_unique<DeviceRecord>();
    editedLine_ = -1;
    ShowEditor(true);
    for (QLineEdit* e : {sEdit3, sEdit4, sEdit5, sEdit7, sMaskEdit1}) e->clear();
    sCheckBox1->setChecked(false);
    sEdit3->setFocus();
    // Clearing the edits may have enabled Apply through textChanged.
    sButton9->setEnabled(false);
    sGroupBox3->setTitle(kAddDeviceCaption.Pick());
}

void TForm2::sButton2Click() {
    const int line = SelectedLine();
    if (line < 0 || line >= int(Entries.size())) return;
    const DeviceRecord& e = Entries[size_t(line)];
    // A null PendingEntry with a valid editedLine_ marks editing mode.
    PendingEntry.reset();
    editedLine_ = line;
    ShowEditor(true);
    sEdit3->setFocus();
    sEdit3->setText(FieldText(e.Name));
    // The address edit shows the stored host joined with HttpPort.
    sEdit4->setText(DeviceAddressText(FieldText(e.Host), e.HttpPort));
    sEdit5->setText(FieldText(e.Login));
    sMaskEdit1->setText(FieldText(e.Password));
    sEdit7->setText(FieldText(e.Comment));
    sCheckBox1->setChecked((e.Flags & DeviceRecord::FlagDirectConnection) != 0);
    sButton9->setEnabled(false);  // filling the edits enabled it
    sGroupBox3->setTitle(kEditDeviceCaption.Pick());
}

void TForm2::sButton8Click() {
    ShowEditor(false);
    // Cancel leaves Entries and the list as they were.
    PendingEntry.reset();
    editedLine_ = -1;
}

EntryInput TForm2::EditorInput() const {
    EntryInput in;
    in.Name = sEdit3->text();
    in.Address = sEdit4->text();
    in.Login = sEdit5->text();
    in.Password = sMaskEdit1->text();
    in.Comment = sEdit7->text();
    in.DirectConnection = sCheckBox1->isChecked();
    return in;
}

// Maps a faulty field to the edit that gets focus; the return after the switch covers values
// outside the enum.
QWidget* TForm2::EditOf(AccessField field) const {
    switch (field) {
    case AccessField::Name: return sEdit3;
    case AccessField::Address: return sEdit4;
    case AccessField::Login: return sEdit5;
    case AccessField::Password: return sMaskEdit1;
    case AccessField::Comment: return sEdit7;
    case AccessField::ProxyAddress: return sEdit66;
    case AccessField::ProxyLogin: return sEdit1;
    case AccessField::ProxyPassword: return sMaskEdit2;
    }
    return sEdit4;
}

void TForm2::Refuse(const QString& caption, const QString& text, QWidget* focus) {
    ShowMessageBox(caption, text, BoxIcon::Error);
    // With a null focus, focus stays where it was.
    if (focus) focus->setFocus();
}

void TForm2::sButton9Click() {
    const bool adding = PendingEntry != nullptr;
    // Editing needs a line that still indexes Entries.
    if (!adding && (editedLine_ < 0 || editedLine_ >= int(Entries.size()))) return;
    const EntryInput input = EditorInput();
    // CheckEntry gets the edited line, or -1 when adding, together with the whole list; the
    // address it returns is what ApplyEntry stores.
    const EntryCheck check = CheckEntry(input, Entries, adding ? -1 : editedLine_);
    if (check.Fault != AccessFault::None) {
        // The editor stays open with what was typed.
        Refuse(sGroupBox3->title(), AccessFaultText(check.Fault, check.Detail), EditOf(check.Field));
        return;
    }
    if (adding) {
        ApplyEntry(*PendingEntry, input, check.Address);
        Entries.push_back(*PendingEntry);
        PendingEntry.reset();
        const int line = int(Entries.size()) - 1;
        SetLine(line, EntryListText(Entries.back()), true);
        SelectLine(line);
    } else {
        DeviceRecord& e = Entries[size_t(editedLine_)];
        ApplyEntry(e, input, check.Address);
        // An edited entry keeps the tick it already had.
        SetLine(editedLine_, EntryListText(e), EntryEnabled(e));
    }
    editedLine_ = -1;
    ShowEditor(false);
    UpdateListButtons();
    sButton4->setEnabled(true);
}

void TForm2::sButton3Click() {
    const int line = SelectedLine();
    if (line < 0 || line >= int(Entries.size())) return;
    // The entry and its line are removed at the same index, so line i still stands for Entries[i].
    Entries.erase(Entries.begin() + line);
    updatingList_ = true;
    // takeItem removes the item from the list without destroying it, so it is deleted here.
    delete sCheckListBox1->takeItem(line);
    updatingList_ = false;
    // SelectionAfterDelete gets the new line count to choose which line to select.
    SelectLine(SelectionAfterDelete(line, sCheckListBox1->count()));
    UpdateListButtons();
    sButton4->setEnabled(true);
}

void TForm2::sButton4Click() {
    Settings settings;
    // SaveDeviceList writes all of Entries together with comboText_.
    if (!SaveDeviceList(settings, Entries, comboText_)) {
        // Save stays enabled: nothing is taken for saved.
        Refuse(sGroupBox1->title(), SettingsWriteFailedText(), nullptr);
        return;
    }
    sButton4->setEnabled(false);
}

void TForm2::sEdit3Change() { sButton9->setEnabled(true); }

// ---- Proxy -----------------------------------------------------------------

void TForm2::ApplyProxyRules() {
    // With the check box off, all three edits are disabled; the password always follows the login.
    const bool used = sCheckBox43->isChecked();
    const int kind = sComboBox7->currentIndex();
    sEdit66->setEnabled(used && kind != 0);  // the system's own proxy has its own address
    sEdit1->setEnabled(used && kind != 2);   // SOCKS4 has no password
    sMaskEdit2->setEnabled(sEdit1->isEnabled());
}

// Runs both on the check box's toggled signal and from FormShow; the combo is usable only while a
// proxy is used.
void TForm2::sCheckBox43Click() {
    sComboBox7->setEnabled(sCheckBox43->isChecked());
    ApplyProxyRules();
    sButton5->setEnabled(true);
}

void TForm2::sComboBox7Change() {
    ApplyProxyRules();
    sButton5->setEnabled(true);
}

void TForm2::sButton5Click() {
    Settings::Proxy proxy;
    // ProxyMode combines the kind index with the check box into one stored mode.
    proxy.Mode = ProxyMode(sComboBox7->currentIndex(), sCheckBox43->isChecked());
    proxy.Address = sEdit66->text();
    proxy.Login = sEdit1->text();
    proxy.Password = sMaskEdit2->text();
    if (const ProxyCheck check = CheckProxy(proxy); check.Fault != AccessFault::None) {
        Refuse(sGroupBox2->title(), AccessFaultText(check.Fault, check.Detail), EditOf(check.Field));
        return;
    }
    // A fresh Settings object does the write; Apply turns off only after it succeeds.
    if (!Settings().WriteProxy(proxy)) {
        Refuse(sGroupBox2->title(), SettingsWriteFailedText(), nullptr);
        return;
    }
    sButton5->setEnabled(false);
}

}  // namespace ostrel
