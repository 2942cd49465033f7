// The text-box boundary: what the program reads out of Qt's text boxes and
// writes into them, byte for byte, and the double-click event.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <memory>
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
      {"a lone high surrogate, no character", u"a"_s + QChar(0xD83D) + u"b"_s, "a?b"},
      {"a lone low surrogate at the end", u"a"_s + QChar(0xDE00), "a?"},
  };
  QPlainTextEdit box;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    box.setPlainText(c.content);
    EXPECT_EQ(ReadText(&box), c.text);
  }
}

// What Qt gives for the whole text at once: the paragraph separators that
// part the lines become CR LF, the rest is QString::toUtf8.
std::string WholeTextUtf8(const QPlainTextEdit& box) {
  return box.document()->toRawText().replace(QChar::ParagraphSeparator, u"\r\n"_s).toStdString();
}

// `unit` repeated up to `length` UTF-16 units, and cut there.
QString Repeated(const QString& unit, qsizetype length) {
  return unit.repeated(length / unit.size() + 1).left(length);
}

// A text is converted in slices, a long line too; wherever a slice ends, it
// must not split a surrogate pair, and a lone surrogate or a line break there
// converts as anywhere else. The lines below are long enough for many
// slices, and their patterns, seven units long, put every unit of the
// pattern before every slice boundary.
TEST(ReadTextTest, LongLinesReadAsTheWholeTextConvertsAtOnce) {
  const QString pair = u"\U0001F600"_s;
  const QString highAlone(QChar(0xD83D));
  const QString lowAlone(QChar(0xDE00));
  // A pair, a, a lone high surrogate before a pair, a lone low one after it.
  const QString pattern = pair + u"a"_s + highAlone + pair + lowAlone;
  ASSERT_EQ(pattern.size(), 7);
  struct LongCase {
    const char* name;
    QString content;
  };
  const LongCase cases[] = {
      {"surrogate pairs from the first unit", Repeated(pair, 200'001)},
      {"surrogate pairs from the second unit", u"a"_s + Repeated(pair, 200'000)},
      {"pairs and lone surrogates", Repeated(pattern, 200'000)},
      {"lone surrogates at line ends", Repeated(pattern, 70'003) + u"\n"_s + highAlone +
                                           u"\n"_s + lowAlone + u"\n"_s + Repeated(pattern, 5)},
      {"short lines among long ones", Repeated(u"ab\nア"_s, 100'000) + Repeated(pattern, 50'000)},
      {"empty lines at the ends", u"\n\n"_s + Repeated(pattern, 70'000) + u"\n\n"_s},
      {"lines ending one unit either side of a power of two", [&] {
         QString lines;
         for (qsizetype power = 1024; power <= 128 * 1024; power *= 2) {
           for (const qsizetype length : {power - 1, power, power + 1}) {
             lines += Repeated(pattern, length) + u"\n"_s;
           }
         }
         return lines;
       }()},
  };
  QPlainTextEdit box;
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    box.setPlainText(c.content);
    const std::string whole = WholeTextUtf8(box);
    ASSERT_GT(whole.size(), 100'000u);
    EXPECT_TRUE(ReadText(&box) == whole);  // not EXPECT_EQ: no megabyte of output
    EXPECT_TRUE(porone::platform::Holds(&box, whole));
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

TEST(ReadTextTest, ALineEditsLineBreaksOfEveryKindReadAsCrLf) {
  // As in a box, where each of these ends a line.
  const struct {
    QString field;
    std::string text;
  } cases[] = {
      {u"a\nb"_s, "a\r\nb"},
      {u"a\r\nb"_s, "a\r\nb"},
      {u"a\rb"_s, "a\r\nb"},
      {u"a\u2029b"_s, "a\r\nb"},
      {u"a\r\r\nb"_s, "a\r\n\r\nb"},
      {u"a\n\rb"_s, "a\r\n\r\nb"},
      {u"\nあ\r"_s, "\r\n\xE3\x81\x82\r\n"},
      {u"a\u2028b"_s, "a\xE2\x80\xA8" "b"},  // a line separator stays a character
  };
  for (const auto& c : cases) {
    QLineEdit field(c.field);
    EXPECT_EQ(ReadText(&field), c.text) << c.field.toStdString();
  }
}

struct HoldsCase {
  const char* name;
  QString content;
  std::string text;
  bool holds;
};

TEST(HoldsTest, TellsWhetherTheBoxReadsAsTheText) {
  const HoldsCase cases[] = {
      {"both empty", u""_s, "", true},
      {"an empty box and a line break", u""_s, "\r\n", false},
      {"the same line", u"abc"_s, "abc", true},
      {"the first byte differs", u"abc"_s, "xbc", false},
      {"the last byte differs", u"abc"_s, "abd", false},
      {"the text is shorter", u"abc"_s, "ab", false},
      {"the text is longer", u"abc"_s, "abcd", false},
      {"lines with CR LF", u"a\nb"_s, "a\r\nb", true},
      {"lines with LF alone", u"a\nb"_s, "a\nb", false},
      {"lines with CR alone", u"a\nb"_s, "a\rb", false},
      {"a line break at the end", u"a\n"_s, "a\r\n", true},
      {"the text lacks the last line break", u"a\n"_s, "a", false},
      {"the text has one line break more", u"a\n"_s, "a\r\n\r\n", false},
      {"a space for a no-break space", u"a\u00A0b"_s, "a b", false},
      {"a line separator within the line", u"a\u2028b"_s, "a\xE2\x80\xA8" "b", true},
  };
  QPlainTextEdit box;
  for (const HoldsCase& c : cases) {
    SCOPED_TRACE(c.name);
    box.setPlainText(c.content);
    EXPECT_EQ(porone::platform::Holds(&box, c.text), c.holds);
  }
}

TEST(HoldsTest, FindsOneByteChangedAnywhereInALongText) {
  QPlainTextEdit box;
  box.setPlainText(Repeated(u"ｱア\U0001F600a"_s, 100'000) + u"\n"_s + Repeated(u"亜b"_s, 50'000));
  const std::string text = ReadText(&box);
  ASSERT_TRUE(porone::platform::Holds(&box, text));
  for (std::size_t at = 0; at < text.size(); at += 30011) {
    std::string changed = text;
    changed[at] ^= 0x01;
    EXPECT_FALSE(porone::platform::Holds(&box, changed)) << "changed at " << at;
  }
  EXPECT_FALSE(porone::platform::Holds(&box, text.substr(0, text.size() - 1)));
  EXPECT_FALSE(porone::platform::Holds(&box, text + "b"));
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

// Texts that are not in the form ReadText gives (line breaks that are no
// CR LF, lone surrogates in UTF-8) are written as before: each LF and each
// lone CR is a line break, a CR LF after a lone CR joins it, and bytes that
// are no UTF-8 become U+FFFD.
TEST(WriteTextTest, LineBreaksOtherThanCrLfAreLineBreaksOfTheBox) {
  const ReadCase cases[] = {
      {"LF", {}, "a\r\nb"},
      {"CR", {}, "a\r\nb"},
      {"CR CR LF", {}, "a\r\nb"},
      {"CR LF LF", {}, "a\r\n\r\nb"},
      {"LF CR LF", {}, "a\r\n\r\nb"},
      {"CR at the end", {}, "a\r\n"},
      {"a lone surrogate in UTF-8", {}, "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
  };
  const std::string written[] = {"a\nb",       "a\rb",     "a\r\r\nb", "a\r\n\nb",
                                 "a\n\r\nb", "a\r",      "a\xED\xA0\x80" "b"};
  QPlainTextEdit box;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    WriteText(&box, written[i]);
    EXPECT_EQ(ReadText(&box), cases[i].text);
  }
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

// A shown box whose double clicks go to a handler that counts them.
class OnDblClickTest : public testing::Test {
 protected:
  OnDblClickTest() : box(u"word another\nline"_s) {
    box.resize(300, 100);
    box.show();
  }

  // On the first word, where the box itself would select it.
  QPoint OnFirstWord() const {
    return QPoint(box.fontMetrics().horizontalAdvance(u"wor"_s),
                  box.fontMetrics().height() / 2 + box.document()->documentMargin());
  }

  QPlainTextEdit box;
};

struct GestureCase {
  const char* name;
  bool doubleClick;
  Qt::MouseButton button;
  int calls;  // of the handler
};

TEST_F(OnDblClickTest, OnlyALeftDoubleClickRunsTheHandlerAndTheBoxSelectsNoWord) {
  const GestureCase cases[] = {
      {"left double click", true, Qt::LeftButton, 1},
      {"left single click", false, Qt::LeftButton, 0},
      {"right double click", true, Qt::RightButton, 0},
      {"middle double click", true, Qt::MiddleButton, 0},
  };
  int calls = 0;
  OnDblClick(&box, [&] { ++calls; });
  for (const GestureCase& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    box.moveCursor(QTextCursor::Start);  // no selection left by an earlier case
    if (c.doubleClick) {
      QTest::mouseDClick(box.viewport(), c.button, {}, OnFirstWord());
    } else {
      QTest::mouseClick(box.viewport(), c.button, {}, OnFirstWord());
    }
    EXPECT_EQ(calls, c.calls);
    EXPECT_FALSE(box.textCursor().hasSelection());
    EXPECT_EQ(box.toPlainText(), u"word another\nline"_s);
  }
}

TEST_F(OnDblClickTest, AnExceptionFromTheHandlerEndsInTheErrorBox) {
  OnDblClick(&box, [] { throw std::runtime_error("double click failed"); });
  QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, OnFirstWord());
  const auto boxes = porone::test::TakeShownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"double click failed."_s);
}

// Clipboard data that counts every question about it: what it offers and
// what it holds (under X each is a question to the program that holds it).
class CountingMimeData final : public QMimeData {
 public:
  explicit CountingMimeData(int* questions) : questions_(questions) { setText(u"貼る"_s); }
  QStringList formats() const override {
    ++*questions_;
    return QMimeData::formats();
  }

 protected:
  QVariant retrieveData(const QString& type, QMetaType metaType) const override {
    ++*questions_;
    return QMimeData::retrieveData(type, metaType);
  }

 private:
  int* questions_;
};

// The edit menus ask the clipboard nothing as they open (Qt's own asks, to
// enable Paste), and Paste is enabled in both.
TEST(EditMenuTest, OpensWithoutAQuestionToTheClipboardAndPasteEnabled) {
  int questions = 0;
  QGuiApplication::clipboard()->setMimeData(new CountingMimeData(&questions));
  questions = 0;
  QLineEdit field(u"条件"_s);
  const std::unique_ptr<QMenu> qts(field.createStandardContextMenu());
  EXPECT_GT(questions, 0) << "Qt's own menu no longer asks: this test shows nothing";
  questions = 0;
  const std::unique_ptr<QMenu> fields(porone::platform::CreateEditMenu(&field));
  EXPECT_EQ(questions, 0) << "the condition's menu asked the clipboard";
  porone::platform::TMemo box;
  box.setPlainText(u"本文"_s);
  const std::unique_ptr<QMenu> boxes(box.createStandardContextMenu());
  EXPECT_EQ(questions, 0) << "the box's menu asked the clipboard";
  for (QMenu* menu : {fields.get(), boxes.get()}) {
    const QList<QAction*> actions = menu->actions();
    const auto paste = std::find_if(actions.begin(), actions.end(), [](const QAction* a) {
      return a->text().startsWith(u"&Paste"_s);
    });
    ASSERT_NE(paste, actions.end());
    EXPECT_TRUE((*paste)->isEnabled());
  }
  QGuiApplication::clipboard()->clear();
}

}  // namespace
