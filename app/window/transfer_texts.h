// Why a device file did not arrive, in the words the user reads.
#pragma once

#include "devicelink/file_transfer.h"

#include <QString>

namespace ostrel {

// "the device did not answer" and the like, in the chosen language.
QString TransferFailureText(TransferFailure failure);

}  // namespace ostrel
