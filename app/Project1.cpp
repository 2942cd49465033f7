// Project1: the entry of porone. It takes no command line of its own (Qt's
// options such as -platform still work), reads no file and stores nothing.
// The start-up, in its order, is RunPorone (Startup.cpp): the graphics
// library's shader cache turned off (nothing is stored), the browser
// engine's start-up, the application object with the title "ぽろね", the
// main window Form1, the message loop. The exit status is 0 after the main
// window was closed and 1 when it could not be built.
#include "Startup.h"

int main(int argc, char** argv) {
  return porone::RunPorone(argc, argv, [] { return porone::CreateForm1(); });
}
