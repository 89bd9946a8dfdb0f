#include "devicelink/net_file_loader.h"

#include "devicelink/conn_device.h"

namespace ostrel {

TNetFileLoader::Timings TNetFileLoader::Timing;

TNetFileLoader::TNetFileLoader(bool createSuspended) : TThread(true) {
    if (!createSuspended) Start();
}

TNetFileLoader::~TNetFileLoader() { TerminateAndWait(); }

void TNetFileLoader::Execute() {}

}  // namespace ostrel
