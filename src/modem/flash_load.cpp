// The flash load of one embedded modem.
#include <cstring>

#include "modem/modem.h"

char scrn2_msg[80];
char* qmm_loader = nullptr;
long qmm_loadersz = 0;
char* qmm_binary = nullptr;
long qmm_binarysz = 0;
std::FILE* qmm_rptfd = nullptr;
int qmm_rptcnt = 0;

const char* flash_line_end(const char* data, long size) {
    std::size_t first = size > 0 ? std::strlen(data) : 0;
    return first > 0 && data[first - 1] == '\r' ? "\n" : "\r\n";
}

void flash_reset() {
    std::memset(scrn2_msg, 0, sizeof scrn2_msg);
    delete[] qmm_loader;
    delete[] qmm_binary;
    qmm_loader = qmm_binary = nullptr;
    qmm_loadersz = qmm_binarysz = 0;
    qmm_rptfd = nullptr;
    qmm_rptcnt = 0;
}
