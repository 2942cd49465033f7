// The application object and its default error box: the text rule, what the
// box looks like, and that every way an exception can leave a handler ends
// in the box with the event loop going on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>

#include "Application.h"
#include "support/message_boxes.h"

using namespace Qt::StringLiterals;

namespace {

using porone::platform::ErrorBoxText;
using porone::test::ShownBox;
using porone::test::TakeShownBoxes;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;

// One row of the table below: `name` only labels a failure, `message` goes in and `shown` is the
// exact text expected back.
struct TextCase {
  const char* name;
  QString message;
  QString shown;
};

// The last UTF-16 unit alone decides. The rows sit on both sides of each boundary: "/" follows "."
// directly in ASCII and already gets a period, while a plain space, control characters and DEL
// through U+0085 leave the text alone. The no-break space U+00A0 and the ideographic space U+3000
// count as letters do, and so does the Japanese full stop, giving "完了。.". An empty message stays
// empty instead of becoming a lone period.
TEST(ErrorBoxTextTest, AppendsAPeriodUnlessTheMessageEndsInAStop) {
  const TextCase cases[] = {
      {"empty", u""_s, u""_s},
      {"letter", u"Out of memory"_s, u"Out of memory."_s},
      {"digit", u"code 42"_s, u"code 42."_s},
      {"slash, just after the range", u"a/"_s, u"a/."_s},
      {"colon", u"reason:"_s, u"reason:."_s},
      {"space", u"trailing "_s, u"trailing "_s},
      {"line feed", u"two\nlines\n"_s, u"two\nlines\n"_s},
      {"tab", u"tab\t"_s, u"tab\t"_s},
      {"NUL", u"nul"_s + QChar(0), u"nul"_s + QChar(0)},
      {"DEL", u"del"_s + QChar(0x7F), u"del"_s + QChar(0x7F)},
      {"C1 control", u"c1"_s + QChar(0x85), u"c1"_s + QChar(0x85)},
      {"ideographic full stop", u"完了。"_s, u"完了。."_s},
      {"hiragana", u"ありません"_s, u"ありません."_s},
      {"ideographic space", u"空白\u3000"_s, u"空白\u3000."_s},
      {"half-width katakana", u"ｴﾗｰ"_s, u"ｴﾗｰ."_s},
      {"no-break space", u"nbsp\u00A0"_s, u"nbsp\u00A0."_s},
      {"emoji (a surrogate pair)", u"oops\U0001F600"_s, u"oops\U0001F600."_s},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorBoxText(c.message), c.shown);
  }
  // Each ASCII character from "!" to "." ends the message as it is.
  for (char16_t stop = u'!'; stop <= u'.'; ++stop) {
    // Runs through 14 characters, U+0021 to U+002E, so "message!" and "message," must come back
    // unchanged.
    const QString message = u"message"_s + QChar(stop);
    SCOPED_TRACE(message.toStdString());
    EXPECT_EQ(ErrorBoxText(message), message);
  }
}

TEST(ExceptionTest, NamesAndMessages) {
  // Not derived from std::exception, so there is no what() to read; the test asks only that some
  // text comes back.
  struct LocalFailure {};
  // Takes the exception by value with its type deduced, so the pointer holds the concrete type,
  // which the type-name checks below depend on.
  const auto of = [](auto exception) { return std::make_exception_ptr(exception); };

  EXPECT_EQ(porone::platform::ExceptionMessage(of(std::runtime_error("部品がありません"))),
            u"部品がありません"_s);
  // Running out of memory has wording of its own here, since what() of std::bad_alloc differs
  // between standard libraries. The message carries no period yet; that is added for the box.
  EXPECT_EQ(porone::platform::ExceptionMessage(of(std::bad_alloc())), u"メモリが不足しています"_s);
  EXPECT_FALSE(porone::platform::ExceptionMessage(of(LocalFailure())).isEmpty());

  EXPECT_EQ(porone::platform::ExceptionTypeName(of(std::runtime_error("x"))),
            u"std::runtime_error"_s);
  EXPECT_EQ(porone::platform::ExceptionTypeName(of(std::bad_alloc())), u"std::bad_alloc"_s);
  // A thrown value that is no class has a type name as well.
  EXPECT_EQ(porone::platform::ExceptionTypeName(of(42)), u"int"_s);
}

// The default error box: caption "ぽろね", stop icon, only OK, and modal for
// the whole application.
void ExpectDefaultErrorBox(const ShownBox& box, const QString& text) {
  EXPECT_EQ(box.caption, u"ぽろね"_s);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  // Compares the whole set of buttons, so an extra one beside OK fails too.
  EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(box.modality, Qt::ApplicationModal);
  EXPECT_TRUE(box.blocksOtherWindows);
}

TEST(DefaultErrorBoxTest, HandleExceptionShowsTheMessageAsTextWithItsPeriod) {
  const struct {
    const char* name;
    std::exception_ptr error;
    QString text;
  } cases[] = {
      {"a message", std::make_exception_ptr(std::runtime_error("失敗しました")), u"失敗しました."_s},
      {"out of memory, in words", std::make_exception_ptr(std::bad_alloc()),
       u"メモリが不足しています."_s},
      {"markup, shown as text", std::make_exception_ptr(std::runtime_error("<b>bold</b>")),
       u"<b>bold</b>."_s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    porone::platform::HandleException(c.error);
    const auto boxes = TakeShownBoxes();
    // ASSERT rather than EXPECT, because boxes[0] is read next. Each round expects exactly one
    // box, which holds only because taking the boxes also clears them.
    ASSERT_EQ(boxes.size(), 1u);
    ExpectDefaultErrorBox(boxes[0], c.text);
  }
}

TEST(RunHandlerTest, WhatTheHandlerDidBeforeTheExceptionStaysDone) {
  int steps = 0;
  porone::platform::RunHandler([&] {
    ++steps;
    throw std::runtime_error("second step failed");
  });
  // Reached only if RunHandler kept the exception to itself; the increment made before the throw
  // is not undone.
  EXPECT_EQ(steps, 1);
  const auto boxes = TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  ExpectDefaultErrorBox(boxes[0], u"second step failed."_s);
}

TEST(RunHandlerTest, AHandlerThatSucceedsShowsNoBox) {
  bool ran = false;
  porone::platform::RunHandler([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_THAT(TakeShownBoxes(), IsEmpty());
}

// The cursor a click's handler runs under, and the one after it.
struct CursorsOfAClick {
  // Empty when no override cursor was set during the handler, which differs from an override with
  // some other shape.
  std::optional<Qt::CursorShape> during;
  // Starts at the failing value, so a result that was never filled in cannot pass.
  bool overriddenAfter = true;
};

CursorsOfAClick ClickWith(std::function<void()> work) {
  QPushButton button(u"結果"_s);
  CursorsOfAClick seen;
  // The handler refers to locals of this function, which works because click() runs it before
  // returning.
  porone::platform::OnClick(&button, [&] {
    // Read before `work` runs, so the shape is recorded even when `work` throws.
    if (const QCursor* cursor = QGuiApplication::overrideCursor()) seen.during = cursor->shape();
    work();
  });
  button.click();
  seen.overriddenAfter = QGuiApplication::overrideCursor() != nullptr;
  return seen;
}

TEST(OnClickTest, TheCursorShowsTheProgramBusyWhileTheHandlerRuns) {
  const CursorsOfAClick seen = ClickWith([] {});
  EXPECT_EQ(seen.during, Qt::WaitCursor);
  EXPECT_FALSE(seen.overriddenAfter);
}

TEST(OnClickTest, AFailingHandlerRestoresTheCursorBeforeItsBoxShows) {
  const CursorsOfAClick seen = ClickWith([] { throw std::runtime_error("失敗"); });
  EXPECT_EQ(seen.during, Qt::WaitCursor);
  EXPECT_FALSE(seen.overriddenAfter);
  const auto boxes = TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The check after the click cannot tell whether the cursor came back before or after the box;
  // this one looks at the moment the box was up.
  EXPECT_FALSE(boxes[0].underOverrideCursor);
}

TEST(OnClickTest, AClickRunsTheHandlerAndItsExceptionEndsInTheBox) {
  QPushButton button(u"結果"_s);
  int clicks = 0;
  porone::platform::OnClick(&button, [&] {
    ++clicks;
    // Counted before the throw, so the failing click still makes it 2 and the third click makes it
    // 3.
    if (clicks == 2) throw std::runtime_error("second click");
  });
  button.click();
  EXPECT_THAT(TakeShownBoxes(), IsEmpty());
  button.click();
  EXPECT_EQ(clicks, 2);
  EXPECT_THAT(TakeShownBoxes(), ElementsAre(Field(&ShownBox::text, u"second click."_s)));
  button.click();  // the button still works after the box
  EXPECT_EQ(clicks, 3);
}

// An object whose event handler fails, as any handler of the program might
// if it were not wrapped.
class FailingObject : public QObject {
 public:
  bool event(QEvent* event) override {
    // Only the User event fails; the rest go to QObject, which keeps the object's normal event
    // handling.
    if (event->type() == QEvent::User) throw std::runtime_error("event failed");
    return QObject::event(event);
  }
};

TEST(ApplicationNotifyTest, AnExceptionLeavingAnEventEndsInTheBoxAndTheLoopGoesOn) {
  FailingObject failing;
  QEventLoop loop;
  bool laterEventRan = false;
  // The event queue takes ownership of the event and delivers it once the loop below runs, so the
  // throw happens inside event dispatch and not here.
  QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
  QTimer::singleShot(0, &loop, [&] {
    laterEventRan = true;
    loop.quit();
  });
  // Tied to `loop`, so it is dropped with it when the test ends early. Its exit code 1 tells a
  // timeout from the 0 of quit().
  QTimer::singleShot(5000, &loop, [&] { loop.exit(1); });  // never hang

  EXPECT_EQ(loop.exec(), 0);
  EXPECT_TRUE(laterEventRan);
  const auto boxes = TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  ExpectDefaultErrorBox(boxes[0], u"event failed."_s);
}

TEST(ApplicationNotifyTest, AnExceptionLeavingATimerTickEndsInTheBox) {
  QEventLoop loop;
  // Both timers are due at once; the throwing one is started first, so that it has its turn before
  // the other ends the loop.
  QTimer::singleShot(0, [] { throw std::length_error("too long"); });
  QTimer::singleShot(0, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_THAT(TakeShownBoxes(), ElementsAre(Field(&ShownBox::text, u"too long."_s)));
}

TEST(ApplicationErrorTest, NamesTheExceptionAndGivesItsMessage) {
  porone::platform::ShowApplicationError(
      std::make_exception_ptr(std::runtime_error("部品を作れません")));
  const auto boxes = TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"アプリケーション エラー"_s);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  // Unlike the default box, this one puts the type name before the message: "例外 ", the type, ": ",
  // then the message with its period.
  EXPECT_EQ(boxes[0].text, u"例外 std::runtime_error: 部品を作れません."_s);
}

}  // namespace
