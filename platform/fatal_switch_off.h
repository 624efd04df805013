// SPDX-License-Identifier: GPL-3.0-or-later
// The last word to the temperature unit when the program crashes. A fatal
// signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU,
// SIGXFSZ) leaves no exit sequence
// to run; with async-signal-safe calls alone the handler writes the heating
// switch-off to the instrument's open port, then lets the signal end the
// program as it would have.
#pragma once

namespace quirel::platform {

// Installs the handler for the fatal signals; once a process.
void FatalSwitchOff_Install();
// The file descriptor of the instrument's open port; -1 when none is open.
void FatalSwitchOff_Arm(int fd);
// The port with this descriptor closes: its number may soon name another
// file, which must never receive the switch-off.
void FatalSwitchOff_Disarm(int fd);

// What the handler writes, with a pause between its parts: Chr(27) ends
// whatever the bridge was receiving, so a command cut in half cannot take
// the switch-off as its rest; then "H", the pause the bridge needs, "000".
// Exposed for the test that checks the simulator hears it.
void FatalSwitchOff_Write(int fd);

}  // namespace quirel::platform
