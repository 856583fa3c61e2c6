// kiv on the real host.
#include "entry/entry.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    host::hold_standard_descriptors();
    kiv_main(argc, argv);
}
