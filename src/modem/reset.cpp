#include "modem/modem.h"

void qm_port_reset();
void flash_reset();

void modem_reset() {
    qm_port_reset();
    flash_reset();
}
