// The main window's vocabulary: every caption in English and Russian, keyed
// by the objectName of the control that shows it, plus the copies made where
// several controls show the same word. ApplyLanguage walks these tables.
#pragma once

#include "platform/language.h"

#include <vector>

namespace ostrel {
enum class TransferFailure : int;
}

namespace ostrel::ui {

// objectName of the main window; its entry in the text table is the title.
inline constexpr char kMainWindowName[] = "OstrelForm";

struct ControlText {
    const char* control;  // objectName
    TextTwin text;
};

// One item of a combo box.
struct ItemText {
    const char* control;
    int item;
    TextTwin text;
};

// The target takes the current caption of the source.
struct TextCopy {
    const char* source;
    const char* target;
};

// Captions set in the chosen language, in the order they are applied.
const std::vector<ControlText>& MainWindowTexts();
const std::vector<ItemText>& MainWindowItemTexts();
// Copies made after the captions, in this order.
const std::vector<TextCopy>& MainWindowCopies();

// The Connect button reads by session state.
extern const TextTwin kConnectCaption;
extern const TextTwin kDisconnectCaption;

// The channel sub-pages' line while no channel is chosen.
extern const TextTwin kSelectChannel;

// The file dialogs' own captions.
extern const TextTwin kDialogLookIn;
extern const TextTwin kDialogFileName;
extern const TextTwin kDialogFileType;
extern const TextTwin kDialogOpen;
extern const TextTwin kDialogSave;
extern const TextTwin kDialogCancel;

// Caption of the program's message boxes (the same in both languages).
inline constexpr char kBoxCaption[] = "OstrelFMpro";

// Every control name the tables above refer to, once each (plus sButton1).
std::vector<const char*> ControlsNamedInTexts();

// Why a device file did not arrive, in the chosen language ("the
// connection was lost"), for the messages of the loader and the player.
QString TransferFailureReason(TransferFailure failure);

}  // namespace ostrel::ui
