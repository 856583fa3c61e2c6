// kiv on the real host.
#include "entry/entry.h"

int main(int argc, char** argv) {
    kiv_main(argc, argv);
}
