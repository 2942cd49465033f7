// A test fixture holding the main window as the program creates it (with
// the parts a test gives it through FormParts), shown and active;
// afterwards no popup stays open and no error box was shown that the test
// did not take.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "Startup.h"
#include "Unit1.h"
#include "support/message_boxes.h"

namespace porone::test {

class ShownWindow : public testing::Test {
 protected:
  void SetUp() override {
    form_ = porone::CreateForm1(FormParts());
    form = form_.get();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }

  void TearDown() override {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    EXPECT_THAT(TakeShownBoxes(), testing::IsEmpty()) << "an error box nobody expected";
  }

  // The window's parts; the default is the program's own.
  virtual TForm1::Parts FormParts() { return {}; }

  TForm1* form = nullptr;

 private:
  std::unique_ptr<TForm1> form_;
};

}  // namespace porone::test
