/*
 * Keeps a non-owning pointer to the host in use; null selects POSIX.
 */
#include "platform/host.h"

namespace host {

namespace {
Host* installed = nullptr;
}

Host& current() {
    return installed ? *installed : posix();
}

void install(Host* h) {
    installed = h;
}

}  // namespace host
