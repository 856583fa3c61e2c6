// How much of the inventory one modem firmware load covers. The screens that
// offer the load name it, and the hooks that reach the load take it.
#pragma once

enum class FlashScope {
    system,        // every modem of every adapter
    adapter,       // every modem of one adapter
    concentrator,  // every modem of one concentrator of the adapter
    port,          // the modem on one port
};

// One load's scope and where in the inventory it lies, as the screen that
// offers it hands it over: each field that the scope leaves open is 0.
struct FlashTarget {
    FlashScope scope = FlashScope::system;
    int g = 0;             // the adapter, from 0
    int conc_across = 0;   // its concentrator, counted across both lines from 0
    int conc_on_line = 0;  // the port's concentrator counted on its line, as its title names it
    int port = 0;          // the port, from 0
};

inline FlashTarget flash_system() {
    return FlashTarget{};
}
inline FlashTarget flash_adapter(int g) {
    return FlashTarget{FlashScope::adapter, g, 0, 0, 0};
}
inline FlashTarget flash_concentrator(int g, int conc_across) {
    return FlashTarget{FlashScope::concentrator, g, conc_across, 0, 0};
}
inline FlashTarget flash_port(int g, int conc_across, int conc_on_line, int port) {
    return FlashTarget{FlashScope::port, g, conc_across, conc_on_line, port};
}
