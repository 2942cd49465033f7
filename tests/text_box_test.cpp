// The text-box boundary: what the program reads out of Qt's text boxes and
// writes into them, byte for byte, and the double-click event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <stdexcept>
#include <string>

#include "TextBox.h"
#include "support/message_boxes.h"

using namespace Qt::StringLiterals;

namespace {

using porone::platform::OnDblClick;
using porone::platform::ReadText;
using porone::platform::WriteText;
using testing::IsEmpty;

struct ReadCase {
  const char* name;
  QString content;  // as the box holds it
  std::string text;  // as the program reads it
};

TEST(ReadTextTest, ReadsTheWholeContentLosslesslyWithCrLf) {
  const ReadCase cases[] = {
      {"empty", u""_s, ""},
      {"one line", u"abc"_s, "abc"},
      {"a line break at the end", u"abc\n"_s, "abc\r\n"},
      {"empty lines", u"a\n\n\nb"_s, "a\r\n\r\n\r\nb"},
      {"only a line break", u"\n"_s, "\r\n"},
      {"spaces at both ends", u"  a b  "_s, "  a b  "},
      {"no-break space", u"a\u00A0b"_s, "a\xC2\xA0" "b"},
      {"tab", u"a\tb"_s, "a\tb"},
      {"line separator, a character of its line", u"a\u2028b"_s, "a\xE2\x80\xA8" "b"},
      {"paragraph separator, a line break", u"a\u2029b"_s, "a\r\nb"},
      {"CR, a line break", u"a\rb"_s, "a\r\nb"},
      {"Japanese", u"ｱア\u3000亜"_s, "\xEF\xBD\xB1\xE3\x82\xA2\xE3\x80\x80\xE4\xBA\x9C"},
      {"beyond the BMP", u"\U0001F600"_s, "\xF0\x9F\x98\x80"},
  };
  QPlainTextEdit box;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    box.setPlainText(c.content);
    EXPECT_EQ(ReadText(&box), c.text);
  }
}

TEST(ReadTextTest, ReadsWhatWasTyped) {
  QPlainTextEdit box;
  QTest::keyClicks(&box, u"ab"_s);
  QTest::keyClick(&box, Qt::Key_Return);
  QTest::keyClick(&box, Qt::Key_Return);
  QTest::keyClicks(&box, u"c "_s);
  EXPECT_EQ(ReadText(&box), "ab\r\n\r\nc ");
}

TEST(ReadTextTest, ReadsALineEditWithItsSpaces) {
  QLineEdit field(u" ﾅ\u00A0ア "_s);
  EXPECT_EQ(ReadText(&field), " \xEF\xBE\x85\xC2\xA0\xE3\x82\xA2 ");
  field.clear();
  EXPECT_EQ(ReadText(&field), "");
}

TEST(WriteTextTest, ReplacesTheContentAndReadsBackTheSameBytes) {
  QPlainTextEdit box(u"old"_s);
  const std::string texts[] = {
      "x\r\ny",
      "line\r\n",
      "\r\n\r\n",
      "a\xC2\xA0" "b\xE2\x80\xA8" "c",
      "",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    WriteText(&box, text);
    EXPECT_EQ(ReadText(&box), text);
  }
  WriteText(&box, "one\r\ntwo\r\n");
  ASSERT_EQ(box.document()->blockCount(), 3);
  EXPECT_EQ(box.document()->findBlockByNumber(1).text(), u"two"_s);
}

TEST(WriteTextTest, AnEqualTextLeavesTheBoxUntouched) {
  QPlainTextEdit box;
  box.resize(200, 100);
  QString lines;
  for (int i = 0; i < 200; ++i) lines += u"line %1\n"_s.arg(i);
  box.setPlainText(lines);
  box.show();
  QTextCursor cursor = box.textCursor();
  cursor.setPosition(30);
  cursor.setPosition(45, QTextCursor::KeepAnchor);
  box.setTextCursor(cursor);
  box.verticalScrollBar()->setValue(77);
  QSignalSpy changes(box.document(), &QTextDocument::contentsChange);

  WriteText(&box, ReadText(&box));

  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(box.textCursor().anchor(), 30);
  EXPECT_EQ(box.textCursor().position(), 45);
  EXPECT_EQ(box.verticalScrollBar()->value(), 77);
}

TEST(WriteTextTest, ADifferenceInOneByteReplaces) {
  QPlainTextEdit box(u"a b"_s);
  QSignalSpy changes(box.document(), &QTextDocument::contentsChange);
  WriteText(&box, "a\xC2\xA0" "b");  // looks the same, is not the same
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(ReadText(&box), "a\xC2\xA0" "b");
}

QPoint MiddleOfFirstLine(const QPlainTextEdit& box) {
  return QPoint(box.fontMetrics().horizontalAdvance(u"wor"_s),
                box.fontMetrics().height() / 2 + box.document()->documentMargin());
}

TEST(OnDblClickTest, ADoubleClickRunsTheHandlerInPlaceOfTheWordSelection) {
  QPlainTextEdit box(u"word another\nline"_s);
  box.resize(300, 100);
  box.show();
  int calls = 0;
  OnDblClick(&box, [&] { ++calls; });

  QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, MiddleOfFirstLine(box));

  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(box.textCursor().hasSelection());  // no word was selected
  EXPECT_EQ(box.toPlainText(), u"word another\nline"_s);
}

TEST(OnDblClickTest, OtherButtonsAndSingleClicksDoNotCount) {
  QPlainTextEdit box(u"word"_s);
  box.resize(300, 100);
  box.show();
  int calls = 0;
  OnDblClick(&box, [&] { ++calls; });
  QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, MiddleOfFirstLine(box));
  QTest::mouseDClick(box.viewport(), Qt::RightButton, {}, MiddleOfFirstLine(box));
  EXPECT_EQ(calls, 0);
}

TEST(OnDblClickTest, AnExceptionFromTheHandlerEndsInTheErrorBox) {
  QPlainTextEdit box(u"word"_s);
  box.resize(300, 100);
  box.show();
  OnDblClick(&box, [] { throw std::runtime_error("double click failed"); });
  QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, MiddleOfFirstLine(box));
  const auto boxes = porone::test::TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"double click failed."_s);
}

}  // namespace
