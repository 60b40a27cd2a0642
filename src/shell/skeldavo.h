// The program: start-up, the main loop of idle and dispatch phases, shutdown.
#pragma once

namespace shell {

// Runs SKELDAVO on the installed PC and returns the program's exit status.
int RunSkeldavo();

}  // namespace shell
