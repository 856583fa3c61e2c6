// How much of the inventory one modem firmware load covers. The screens that
// offer the load name it, and the hooks that reach the load take it.
#pragma once

// The second argument of the load says which part of the selected adapter:
// nothing for the first two, the concentrator (counted across both lines from
// 0) for concentrator, the port (from 0) of the selected concentrator for port.
enum class FlashScope {
    system,        // every modem of every adapter
    adapter,       // every modem of the selected adapter
    concentrator,  // every modem of one concentrator of the selected adapter
    port,          // the modem on one port
};
