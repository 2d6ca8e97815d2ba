// Loaded with umockdev's preload into the one program that is to see the emulated bus: takes
// LD_PRELOAD out of that program's environment before its main runs, so the programs it starts
// in turn (a web engine's helper processes) run without the emulation, as they need no USB.
#include <stdlib.h>

__attribute__((constructor)) static void keep_preload_to_this_process(void)
{
    unsetenv("LD_PRELOAD");
}
