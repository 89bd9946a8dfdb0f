/*
 * Defines the run-wide globals and registers the resources.
 */
#include "app/window/app_globals.h"

#include <QtGlobal>

static void InitResourcesOutsideNamespace() { Q_INIT_RESOURCE(resources); }

namespace ostrel {

std::mutex StatusLock;
QString TempPrefix;

void InitAppResources() {
    // The static initializer makes registration happen once, however often this is called.
    static const bool done = [] {
        InitResourcesOutsideNamespace();
        return true;
    }();
    (void)done;
}

}  // namespace ostrel
