// The program's start-up and shut-down, for the entry (Project1.cpp) and for
// the tests that start the program in their own process.
#pragma once

#include <functional>
#include <memory>

#include "Unit1.h"

namespace porone {

// Builds the main window.
using FormFactory = std::function<std::unique_ptr<TForm1>()>;

// The main window as the program builds it (the tests give it parts of
// their own).
std::unique_ptr<TForm1> CreateForm1(TForm1::Parts parts = {});

// Runs the program: start-up, the message loop until the main window is
// closed, shut-down. Returns the exit status: 0 after the main window was
// closed, 1 when `createForm` failed (after a box that reports why).
int RunPorone(int argc, char** argv, const FormFactory& createForm);

}  // namespace porone
