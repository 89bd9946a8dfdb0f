#include "language.h"

namespace ostrel {
std::atomic<bool> RussianUi{false};
}
