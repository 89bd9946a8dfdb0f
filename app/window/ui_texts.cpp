/*
 * Holds the window's two-language texts, each TextTwin pairing an English and a Russian wording.
 * MainWindowTexts keys a wording to a control by its name, MainWindowItemTexts does the same for
 * single entries of a combo box by index, and MainWindowCopies lets a target control take the text
 * of a source control. ControlsNamedInTexts gathers the names from all three tables, adding each
 * one once. The tables are function-local statics built on their first call and returned by
 * reference, so every caller sees the same vectors. TransferFailureReason turns a transfer failure
 * into a clause through Tr, which receives both wordings.
 */
#include "app/window/ui_texts.h"

#include "devicelink/file_transfer.h"

#include <set>
#include <string_view>

namespace ostrel::ui {

// These texts are kept as named constants rather than table rows, so code can refer to them by
// name. A table row can reuse one, as sLabel71 does with kSelectChannel.
const TextTwin kConnectCaption{"Connect", "Подключить"};
const TextTwin kDisconnectCaption{"Disconnect", "Отключить"};

const TextTwin kSelectChannel{"Select channel", "Выберите канал"};

// The texts for a file dialog's own controls.
const TextTwin kDialogLookIn{"Look in:", "Папка:"};
const TextTwin kDialogFileName{"File name:", "Имя файла:"};
const TextTwin kDialogFileType{"Files of type:", "Тип файлов:"};
const TextTwin kDialogOpen{"Open", "Открыть"};
const TextTwin kDialogSave{"Save", "Сохранить"};
const TextTwin kDialogCancel{"Cancel", "Отмена"};

// Each row pairs a control's name, as a string, with its two wordings. Controls with equal texts,
// such as the eight "Freq:" captions, each need their own row. Every control used as a source in
// MainWindowCopies also has a row here.
const std::vector<ControlText>& MainWindowTexts() {
    static const std::vector<ControlText> texts = {
        // Window, bottom bar, menu, configuration buttons and pages.
        {kMainWindowName, {"Monitor \"Ostrel FM pro\"", "Монитор \"Острел FM про\""}},
        {"sLabel1", {"Connection name:", "Имя подключения:"}},
        {"sButton2", {"Settings", "Настройка"}},
        {"A1", {"Configuration", "Конфигурация"}},
        {"SettingUpAccess", {"Setting up access", "Настройка доступа"}},
        {"A2", {"Audio Device", "Аудиоустройство"}},
        {"L1", {"Language(Язык)", "Язык(Language)"}},
        {"S1", {"About", "О программе"}},
        {"E1", {"Exit", "Выход"}},
        {"sBitBtn38", {"Apply", "Применить"}},
        {"sBitBtn37", {"Cancel", "Отменить"}},
        {"sTabSheet1", {"Sound control", "Контроль звука"}},
        {"sTabSheet2", {"Radio sensors", "Датчики радио"}},
        {"sTabSheet3", {"Archive", "Архив"}},
        {"sTabSheet4", {"Tuning", "Настройки"}},
        {"sTabSheet5", {"Service", "Сервис"}},

        // Sound page.
        {"sLabelFX8", {"Date/time", "Дата/время"}},
        {"sLabelFX9", {"Freq.:", "Частота:"}},
        {"sLabelFX15", {"Storage:", "Диск:"}},
        {"sLabelFX12", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX13", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX14", {"Stereo", "Стерео"}},

        // Sensors page.
        {"sLabelFX104", {"Processor:", "Процессор:"}},
        {"sLabelFX105", {"load:", "загрузка:"}},
        {"sLabelFX107", {"tempr.:", "темпер.:"}},
        {"sLabelFX109", {"Network connection:", "Подключено клиентов:"}},
        {"sLabelFX113", {"Sound alarm when sensor triggers", "Звуковой сигнал при срабатывании датчика"}},
        {"sLabelFX24", {"Freq:", "Част:"}},
        {"sLabelFX34", {"Freq:", "Част:"}},
        {"sLabelFX44", {"Freq:", "Част:"}},
        {"sLabelFX54", {"Freq:", "Част:"}},
        {"sLabelFX64", {"Freq:", "Част:"}},
        {"sLabelFX74", {"Freq:", "Част:"}},
        {"sLabelFX84", {"Freq:", "Част:"}},
        {"sLabelFX94", {"Freq:", "Част:"}},
        // The pilot and audio captions of the eight panels, as on the sound page.
        {"sLabelFX30", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX40", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX50", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX60", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX70", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX80", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX90", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX100", {"PILOT:", "ПИЛОТ:"}},
        {"sLabelFX32", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX43", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX53", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX63", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX73", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX83", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX93", {"AUDIO:", "АУДИО:"}},
        {"sLabelFX103", {"AUDIO:", "АУДИО:"}},

        // Archive page (the disk usage line is rewritten apart).
        {"sLabelFX115", {"Archive depth (days):", "Глубина архива (дней):"}},

        // Tuning page: sub-page tabs.
        {"sTabSheet6", {"Channel", "Канальные"}},
        {"sTabSheet7", {"Encoder/sensors", "Кодек/датчики"}},
        {"sTabSheet8", {"SMS/email", "SMS/почта"}},
        {"sTabSheet10", {"Network", "Сетевые"}},
        {"sTabSheet11", {"Aliases", "Подстановки"}},
        {"sTabSheet12", {"Backups", "Резерв"}},
        {"sTabSheet13", {"Date/time", "Дата/время"}},

        // Channel sub-page: common part, recorder and scanner panels.
        {"sLabel71", kSelectChannel},
        {"sLabel5", {"Mode:", "Режим:"}},
        {"sLabel6", {"Chan name:", "Имя канала:"}},
        {"sLabel57", {"Tuner frequency:", "Частота приемника:"}},
        {"sLabel58", {"Archive record duration (min):", "Размер файлов архива (мин):"}},
        {"sLabel59", {"Fragments timer:", "Время фрагментов:"}},
        {"sLabel74", {"Period of activity:", "Период активности:"}},
        {"sCheckBox23", {"Disk archive:", "Архив:"}},
        {"sCheckBox24", {"Disk fragments:", "Фрагменты:"}},
        {"sCheckBox25", {"Disk RDS log:", "RDS лог.:"}},
        {"sCheckBox30", {"Disk channel log:", "Канальн. лог.:"}},
        {"sCheckBox26", {"FTP archive:", "FTP архив:"}},
        {"sCheckBox27", {"FTP fragments:", "FTP фрагменты:"}},
        {"sCheckBox28", {"FTP RDS log:", "FTP RDS лог.:"}},
        {"sCheckBox31", {"FTP channel log:", "FTP канал. лог.:"}},
        {"sCheckBox13", {"Icecast client enabled", "Icecast клиент разрешен"}},
        {"sLabel63", {"Trigger RSSI:", "Порог RSSI:"}},
        {"sLabel61", {"Pause (min):", "Пауза (мин):"}},
        // In English the copy of sLabel58; in Russian a text of its own.
        {"sLabel62", {"Archive record duration (min):", "Длительность записи в архив(мин):"}},
        {"sLabel72", {"Event notification:", "Оповещение о событиях:"}},
        {"sCheckBox43", {"Appearance of a new station", "Включение новой радиостанции"}},
        {"sCheckBox58", {"Station shutdown", "Выключение работающей радиостанции"}},

        // Encoder/sensors sub-page.
        {"sLabel7", {"Gain:", "Усилит.:"}},
        {"sLabel8", {"Encoder:", "Сжатие:"}},
        {"sLabel9", {"Samplerate:", "Част. дискрет.:"}},
        {"sLabel10", {"Bitrate:", "Битрейт:"}},
        {"sLabel16", {"Response time (sec):", "Время срабатывания (сек):"}},
        {"sLabel17", {"Recovery time (sec):", "Время восстановления (сек):"}},
        {"sCheckBox4", {"Enabled", "Разрешен"}},
        {"sCheckBox2", {"Stereo", "Стерео"}},
        {"sLabel13", {"Pilot:", "Пилот:"}},
        {"sLabel14", {"Audio:", "Аудио:"}},

        // SMS/email sub-page.
        {"sCheckBox8", {"GSM modem enabled", "GSM модем разрешен"}},
        {"sCheckBox9", {"Internet SMS gate enabled", "Интернет SMS шлюз разрешен"}},
        {"sLabel18", {"to:", "кому:"}},
        {"sLabel19", {"from:", "от:"}},
        {"sLabel20", {"URL SMS gate:", "URL SMS шлюза:"}},
        {"sCheckBox10", {"Email enabled", "Отправка почты разрешена"}},
        {"sLabel28", {"subject:", "тема:"}},
        {"sCheckBox20", {"Resending messages", "Повторная отправка сообщений"}},
        {"sLabel22", {"mailfrom:", "от кого:"}},
        {"sLabel23", {"mailto:", "кому:"}},
        {"sLabel24", {"cc:", "копия:"}},
        {"sLabel25", {"smtp:", "сервер:"}},
        {"sLabel26", {"login:", "логин:"}},
        {"sLabel27", {"password:", "пароль:"}},

        // FTP and Icecast sub-page (its tab keeps "ftp/icecast").
        {"sLabel15", {"FTP client:", "FTP клиент:"}},
        // In Russian the copy of sLabel25.
        {"sLabel29", {"server:", "сервер:"}},
        {"sLabel37", {"Genre:", "Жанр:"}},
        {"sLabel33", {"mountpoint:", "монтирование:"}},
        {"sLabel36", {"describe:", "описание:"}},
        {"sLabel38", {"stream URL:", "URL потока:"}},
        {"sLabel39", {"stream addr:", "адрес потока:"}},
        {"sCheckBox14", {"public", "публичный"}},

        // Network sub-page.
        {"sLabel40", {"Device name:", "Имя устройства:"}},
        {"sCheckBox48", {"User authenticate", "Аутентификация "}},
        {"sRadioButton1", {"Get IP-address automatically (DHCP)", "Получить IP-адрес автоматически (DHCP)"}},
        {"sRadioButton2", {"Configure IP manually", "Использовать следующие настройки"}},
        {"sLabel41", {"IP address:", "IP адрес:"}},
        {"sLabel43", {"Gateway:", "IP шлюза:"}},
        {"sLabel42", {"Subnet mask:", "Маска подсети:"}},
        {"sLabel44", {"Real IP:", "Внеш.IP:"}},
        {"sLabel45", {"Primary DNS:", "Основной DNS:"}},
        {"sLabel47", {"Secondary DNS:", "Альтернативный DNS:"}},
        {"sLabel46", {"HTTP server port:", "HTTP сервер порт:"}},
        {"sLabel48", {"Sound stream port:", "Порт вывода звука:"}},
        {"sLabel50", {"FTP server port:", "FTP сервер порт:"}},
        {"sLabel51", {"FTP TLS port:", "FTP TLS порт:"}},
        {"sLabel52", {"Data pool ports:", "Диапазон портов:"}},
        {"sCheckBox18", {"Explicit TLS", "Явный TLS"}},
        {"sLabel54", {"TLS version:", "Версия TLS:"}},
        {"sLabel53", {"ZABBIX server port:", "ZABBIX сервер порт:"}},
        {"sLabel55", {"Administrator login:", "Логин администратора:"}},
        {"sLabel56", {"Administrator password:", "Пароль администратора:"}},

        // Date/time sub-page (its tab keeps "Date/time").
        {"sGroupBox3", {"Device date", "Дата устройства"}},
        {"sGroupBox4", {"Device time", "Время устройства"}},
        {"sGroupBox5", {"Device time zone", "Часовой пояс устройства"}},
        {"sGroupBox6", {"Clock synchronization", "Синхронизация времени"}},
        {"sLabel73", {"Clock synchronize every (hours):", "Выполнять синхронизацию через (ч):"}},
        {"sButton7", {"Update now", "Обновить сейчас"}},

        // Backups sub-page.
        {"sLabel68", {"Directory", "Каталог"}},
        {"sLabel69", {"Channels:", "Каналы:"}},
        {"sBitBtn41", {"Download", "Скачать"}},
        {"sBitBtn42", {"Upload", "Отправить"}},

        // Service page.
        {"sButton3", {"Update FW", "Обновление ПО"}},
        {"sButton4", {"Reboot", "Перезагрузка"}},
        {"sButton5", {"Format disk", "Формат. диск"}},
        {"sButton6", {"Remove disk", "Извлечь диск"}},
        {"sOpenDialog1", {"Firmware update", "Обновление ПО устройства"}},
    };
    // The same vector is returned on every call. Its initialisation happens once, as C++
    // guarantees for a function-local static.
    return texts;
}

// Each row names a combo box, an entry index and the wordings for that entry. Here sComboBox13
// gets its entries 0 and 1.
const std::vector<ItemText>& MainWindowItemTexts() {
    static const std::vector<ItemText> items = {
        {"sComboBox13", 0, {"Current PC", "Локальный комп."}},
        {"sComboBox13", 1, {"TIME/NTP server", "Сервер TIME/NTP"}},
    };
    return items;
}

// Each pair is a source and a target: the target receives the source's text in either language.
// For example, sLabel71's "Select channel" also goes to sLabel65, sLabel66 and sLabel67, and
// sBitBtn38's "Apply" goes to sBitBtn40. A source may appear several times, as sCheckBox4 does
// with five targets. No source here is also a target, so the order of the rows does not change the
// outcome.
const std::vector<TextCopy>& MainWindowCopies() {
    static const std::vector<TextCopy> copies = {
        {"sCheckBox23", "sCheckBox29"}, {"sCheckBox23", "sCheckBox34"},
        {"sCheckBox25", "sCheckBox32"}, {"sCheckBox25", "sCheckBox36"},
        {"sCheckBox30", "sCheckBox33"}, {"sCheckBox30", "sCheckBox37"},
        {"sCheckBox26", "sCheckBox35"}, {"sCheckBox26", "sCheckBox38"},
        {"sCheckBox28", "sCheckBox39"}, {"sCheckBox28", "sCheckBox40"},
        {"sCheckBox31", "sCheckBox42"}, {"sCheckBox31", "sCheckBox41"},
        {"sLabel57", "sLabel60"},
        {"sLabel71", "sLabel65"},       {"sLabel71", "sLabel66"},     {"sLabel71", "sLabel67"},
        {"sCheckBox4", "sCheckBox5"},
        {"sBitBtn38", "sBitBtn40"},
        {"sCheckBox4", "sCheckBox6"},   {"sCheckBox4", "sCheckBox7"},
        {"sLabel27", "sLabel31"},       {"sLabel27", "sLabel34"},
        {"sLabel29", "sLabel32"},
        {"sCheckBox4", "sCheckBox19"},
        {"sLabel26", "sLabel30"},
        {"sCheckBox13", "sCheckBox3"},
    };
    return copies;
}

// The set compares names by their text, so a name found in several places is listed once, where it
// first appears. For example, sCheckBox4 appears as a text row and as a copy source. The order is:
// text rows, item rows, copy sources and targets, then the two names added by hand.
std::vector<const char*> ControlsNamedInTexts() {
    std::vector<const char*> names;
    std::set<std::string_view> seen;
    auto add = [&](const char* n) {
        if (seen.insert(n).second) names.push_back(n);
    };
    for (const auto& t : MainWindowTexts()) add(t.control);
    for (const auto& t : MainWindowItemTexts()) add(t.control);
    for (const auto& c : MainWindowCopies()) {
        add(c.source);
        add(c.target);
    }
    // These two names appear in no table. sLabelFX111 is the disk usage line, written by the
    // archive lister's hooks and by RewriteDiskUsage.
    add("sButton1");
    add("sLabelFX111");
    return names;
}

QString TransferFailureReason(TransferFailure failure) {
    // Each listed failure gets its own clause in both languages.
    switch (failure) {
        case TransferFailure::NotConnected: return Tr("the device is not connected", "устройство не подключено");
        case TransferFailure::BadName: return Tr("the file name is too long", "слишком длинное имя файла");
        case TransferFailure::BadCheck: return Tr("the device's reply was damaged", "ответ устройства повреждён");
        case TransferFailure::NotFileData: return Tr("the device did not send the file", "устройство не прислало файл");
        case TransferFailure::LocalFile:
            return Tr("the local temporary file could not be written", "не удалось записать временный файл");
        case TransferFailure::ConnectionLost: return Tr("the connection was lost", "соединение потеряно");
        case TransferFailure::NoReply: return Tr("the device did not answer", "устройство не ответило");
        case TransferFailure::NoThread:
            return Tr("the program could not start a worker thread", "программе не удалось запустить рабочий поток");
        case TransferFailure::SentNotConfirmed:
            return Tr("the file was sent, but the device did not confirm it",
                      "файл отправлен, но устройство не подтвердило его получение");
        // None and Stopped have no wording of their own. They, and any value outside the listed
        // cases, end in "unknown error".
        case TransferFailure::None:
        case TransferFailure::Stopped: break;
    }
    return Tr("unknown error", "неизвестная ошибка");
}

}  // namespace ostrel::ui
