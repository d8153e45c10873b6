// The exit-hook chain: one slot holding the procedure to run at termination.
// At every way out the runtime takes the hook out of the slot (leaving it
// empty), calls it, and repeats until the slot stays empty. A hook that wants
// the chain to go on puts the hook it displaced back into the slot.
#pragma once

using ExitProc = void (*)();

extern "C" ExitProc ExitHook;

// Runs the chain as described above. Called once by every way out.
void RunExitChain();
