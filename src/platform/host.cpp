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

void Host::ignore_interrupt() {
    posix().ignore_interrupt();
}

const char* Host::getenv(const char* name) {
    return posix().getenv(name);
}

int Host::setenv(const char* name, const char* value) {
    return posix().setenv(name, value);
}

const char* Host::codeset() {
    return posix().codeset();
}

}  // namespace host
