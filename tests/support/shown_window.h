// A test fixture holding the main window as the program creates it, shown
// and active; afterwards no popup stays open, the filter hook is the real
// filter again, and no error box was shown that the test did not take.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "Startup.h"
#include "TestHooks.h"
#include "Unit1.h"
#include "support/message_boxes.h"

namespace porone::test {

class ShownWindow : public testing::Test {
 protected:
  void SetUp() override {
    form_ = porone::CreateForm1();
    form = form_.get();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  }

  void TearDown() override {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    porone::test_hooks::ReplaceFilter(nullptr);
    EXPECT_THAT(TakeShownBoxes(), testing::IsEmpty()) << "an error box nobody expected";
  }

  TForm1* form = nullptr;

 private:
  std::unique_ptr<TForm1> form_;
};

}  // namespace porone::test
