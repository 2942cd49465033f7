// Qt's messages while the application object is being made: held, and let
// out once it is made; where no window can be opened (no display, or none
// that answers), one line on standard error and exit status 1 instead of
// Qt's abort.
#pragma once

namespace porone::platform {

// From now on, until ReleaseStartupMessages, Qt's messages are held, and a
// fatal one ends the process with one line "porone: cannot open the window:
// REASON" and status 1. A stand-in runtime folder is there meanwhile where
// the user has none.
void HoldStartupMessages();

// Lets the held messages out as they would have gone, and Qt's messages go
// their usual way again.
void ReleaseStartupMessages();

}  // namespace porone::platform
