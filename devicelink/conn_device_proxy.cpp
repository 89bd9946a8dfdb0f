// Proxy steps of a connection pass. Every pass connects straight to the
// device until proxy support takes these over.
#include "conn_device.h"

namespace ostrel {

void TConnDevice::ChooseProxy() {
    ProxyKind = ostrel::ProxyKind::None;
    ProxyAddress = 0;
    ProxyPort = 0;
}

int TConnDevice::OpenProxyTunnel() { return -1; }

}  // namespace ostrel
