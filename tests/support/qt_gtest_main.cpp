// The main of every test that needs Qt widgets: it starts porone's own
// application object the way the program does (browser engine start-up
// first, then the object, titled "ぽろね"), so exceptions that leave a
// handler end in the default error box as they would in the program. Every
// message box is recorded and closed at once (support/message_boxes.h).
#include <gtest/gtest.h>

#include "Application.h"
#include "BrowserEngine.h"
#include "support/message_boxes.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  porone::platform::InitializeBrowserEngine();
  porone::platform::TApplication application(argc, argv);
  application.SetTitle(QStringLiteral("ぽろね"));
  porone::test::WatchMessageBoxes();
  return RUN_ALL_TESTS();
}
