// Message boxes. A worker's request never blocks it behind a modal loop: the
// box is shown later by the main thread. Tests install their own notifier to
// record boxes instead of showing them.
#pragma once

#include <QString>

#include <functional>

namespace ostrel {

enum class BoxIcon { Error, Warning, Information, Question };

using Notifier = std::function<void(const QString& caption, const QString& text, BoxIcon icon)>;

// Installs the notifier (nullptr restores the default, which prints to stderr).
// The notifier is always called on the main thread.
void SetNotifier(Notifier notifier);

// Shows a box from any thread. On the main thread the notifier runs at once;
// from a worker it is queued to the main thread and the call returns at once.
void ShowMessageBox(const QString& caption, const QString& text, BoxIcon icon);

}  // namespace ostrel
