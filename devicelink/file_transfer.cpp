#include "devicelink/file_transfer.h"

#include "devicelink/conn_device.h"

namespace ostrel {

const char* TransferFailureName(TransferFailure failure) {
    switch (failure) {
        case TransferFailure::None: return "none";
        case TransferFailure::NotConnected: return "not connected";
        case TransferFailure::BadName: return "bad name";
        case TransferFailure::BadCheck: return "bad check";
        case TransferFailure::NotFileData: return "not file data";
        case TransferFailure::LocalFile: return "local file";
        case TransferFailure::ConnectionLost: return "connection lost";
        case TransferFailure::NoReply: return "no reply";
        case TransferFailure::Stopped: return "stopped";
    }
    return "unknown";
}

}  // namespace ostrel
