// The program's start-up and shut-down, each run in a child process of its
// own as the program runs: the exit status after the main window is closed,
// the report and the exit status when it cannot be built, and that nothing
// was written under HOME.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "Startup.h"
#include "Unit1.h"
#include "support/message_boxes.h"

namespace {

// Runs the program with `createForm` in place of the main window's
// construction, reports on stderr what it showed, and exits with its status.
[[noreturn]] void RunProgram(const porone::FormFactory& createForm) {
  char name[] = "porone";
  char* argv[] = {name, nullptr};
  const int status = porone::RunPorone(1, argv, createForm);
  for (const porone::test::ShownBox& box : porone::test::TakeShownBoxes()) {
    std::fprintf(stderr, "box: %s | %s | icon %d\n", box.caption.toUtf8().constData(),
                 box.text.toUtf8().constData(), static_cast<int>(box.icon));
  }
  std::fprintf(stderr, "Form1 afterwards: %s\n", Form1 == nullptr ? "none" : "dangling");
  std::fflush(stderr);
  std::_Exit(status);
}

template <class Exception>
porone::FormFactory FailingWith(Exception exception) {
  return [exception]() -> std::unique_ptr<TForm1> {
    porone::test::WatchMessageBoxes();
    throw exception;
  };
}

// The main window as the program builds it, closed as soon as the loop runs.
std::unique_ptr<TForm1> Form1ClosedAtOnce() {
  porone::test::WatchMessageBoxes();
  auto form = porone::CreateForm1();
  if (Form1 != form.get()) std::abort();
  QTimer::singleShot(0, form.get(), [window = form.get()] {
    if (!window->isVisible()) std::abort();  // it was shown before the loop ran
    window->close();
  });
  return form;
}

class StartupTest : public testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StartupTest, ClosingTheMainWindowEndsWithStatusZero) {
  EXPECT_EXIT(RunProgram(&Form1ClosedAtOnce), testing::ExitedWithCode(0),
              "Form1 afterwards: none");
}

TEST_F(StartupTest, AMainWindowThatCannotBeBuiltIsReportedAndEndsWithStatusOne) {
  const struct {
    const char* name;
    porone::FormFactory createForm;
    const char* report;  // what stderr has to match
  } cases[] = {
      {"a runtime error", FailingWith(std::runtime_error("部品を作れません")),
       "box: アプリケーション エラー \\| 例外 std::runtime_error: 部品を作れません\\. "
       "\\| icon 3\nForm1 afterwards: none"},
      {"out of memory, in words", FailingWith(std::bad_alloc()),
       "box: アプリケーション エラー \\| 例外 std::bad_alloc: メモリが不足しています\\. "
       "\\| icon 3\nForm1 afterwards: none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(RunProgram(c.createForm), testing::ExitedWithCode(1), c.report);
  }
}

TEST_F(StartupTest, NothingIsWrittenUnderHome) {
  const char* home = std::getenv("PORONE_TEST_HOME");
  if (home == nullptr) GTEST_SKIP() << "needs the empty HOME of scripts/test-env.sh";
  ASSERT_STREQ(std::getenv("HOME"), home);
  EXPECT_EXIT(RunProgram(&Form1ClosedAtOnce), testing::ExitedWithCode(0), "");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
    ADD_FAILURE() << "written under HOME: " << entry.path();
  }
}

}  // namespace
