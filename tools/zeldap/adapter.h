// zeldap: the debugger of zelrun for editors, speaking the Debug Adapter
// Protocol on standard input and output.  It is a front end of DebugCore
// (tools/zelrun/debugger.h), as the command reader is: the program runs
// on this thread on the observed path, a reader thread takes the client's
// messages and asks the core for attention, so requests (pause, new
// breakpoints) are served between two instructions while the program runs.
#pragma once

namespace zeldap {

// Serves one client until it disconnects or its input ends; the exit status.
int serve();

}  // namespace zeldap
