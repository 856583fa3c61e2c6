// Adapter and concentrator screens: the line diagrams of a concentrator
// adapter and their condensed form, the module chain of a module-based
// adapter, and the line configuration page.
#pragma once

#include <panel.h>

// kind: 16 for a K/M adapter, 24 for an RTK/M adapter.
void print_adptconf(int kind);
PANEL* CreateConcPanel(int* condensed);
void print_c_adptconf(int kind);
void print_config(int kind);
void print_Vqmconf();

extern WINDOW* AdptWin;
extern PANEL* AdptPanel;

void adapter_reset();
