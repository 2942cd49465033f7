// The program's start-up and shut-down, for the entry (Project1.cpp) and for
// the tests that start the program in their own process.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Unit1.h"

namespace porone {

// Builds the main window.
using FormFactory = std::function<std::unique_ptr<TForm1>()>;

// The main window as the program builds it (the tests give it parts of
// their own).
std::unique_ptr<TForm1> CreateForm1(TForm1::Parts parts = {});

// The least address space (RLIMIT_AS, `ulimit -v`) under which the window
// is opened. Below it the window has opened black and never painted (3 GB:
// Qt's drawing waiting for threads that could not start), died at its
// start (2 GB) or lost its fonts (1.5 GB).
inline constexpr unsigned long long kWindowAddressSpace = 4ULL << 30;

// Why the window cannot be opened within the process's address-space limit,
// or empty where it can.
std::string WindowAddressSpaceShortfall();

// Runs the program: start-up, the message loop until the main window is
// closed, shut-down. Returns the exit status: 0 after the main window was
// closed, 1 when `createForm` failed (after a box that reports why) or the
// window cannot be opened in the address space the process may have.
int RunPorone(int argc, char** argv, const FormFactory& createForm);

}  // namespace porone
