#pragma once

namespace sablo::desktop {

// Sets the process up and gives the main thread to the window system's event loop. Never
// returns: the process ends with the code of an exit request, or 101 when start-up fails.
[[noreturn]] void run(int argc, char** argv);

}   // namespace sablo::desktop
