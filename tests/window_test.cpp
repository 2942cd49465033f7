// The main window, driven as a user drives it: its default contents, its
// layout, focus and tab order, the result button in both modes, the double
// clicks, and what a failing click leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <memory>
#include <new>
#include <string>

#include "Placement.h"
#include "Startup.h"
#include "TextBox.h"
#include "Unit1.h"
#include "koukoku2.h"
#include "support/message_boxes.h"
#include "support/shown_window.h"
#include "support/wait_for.h"

using namespace Qt::StringLiterals;

namespace {

using porone::platform::ReadText;
using porone::test::TakeShownBoxes;
using testing::IsEmpty;

// The default texts, written out code point by code point.
const std::string kDefaultCondition =
    "\uFF85\uFF86\uFF87\uFF88\uFF89(\uFF9F\u2200\uFF9E)\uFF97\uFF75\uFF73! \uFF68 ";
// Adjacent literals join into one string. The CR LF at its end is what gives the box a second,
// empty line.
const std::string kDefaultSource =
    "\uFF87\uFF7C\uFF87\uFF9D\uFF88\uFF71\uFF72\uFF8C\uFF99\uFF88\uFF6F\uFF78\uFF9A\uFF7D"
    "\uFF99\uFF70\uFF87wii\uFF87\uFF8F\uFF72\uFF71\uFF8E\uFF70\uFF88\uFF8F\uFF72\uFF94\uFF8C"
    "\uFF70\uFF89\uFF71\uFF73\uFF71\uFF73\uFF71\uFF70\uFF87\uFF71\uFF9D\uFF77\uFF93\uFF87"
    "\uFF71\uFF9D\uFF77\uFF93\uFF88\uFF71\uFF88\uFF71\uFF8A\uFF87\uFF6F\uFF87\uFF8A\uFF88"
    "\uFF70\uFF89\uFF9D('A"
    "`"
    "\uFF09<\uFF9F\u2200\uFF9F>\uFF08'A"
    "`"
    ")\uFF97\u30E9\u30E9\u7121\u4EBA\u541B"
    "\u3000"
    "\uFF73\uFF72\uFF72\uFF01\uFF86\uFF6C\uFF9E"
    "\u3000"
    "\uFF77\uFF68\uFF70!!"
    "\r\n";

// The default texts filtered, worked out by hand. Include mode keeps, in
// source order, what the condition lists: ﾅ ﾆ ﾇ ﾈ ﾉ ( ﾟ ∀ ﾞ ) ﾗ ｵ ｳ ! ｨ and
// the ASCII space. The full-width "）", "（", "！" and the ideographic space
// are other characters, and the line break is not listed.
const std::string kDefaultIncluded =
    "\uFF87\uFF87\uFF88\uFF88\uFF87\uFF87\uFF88\uFF89\uFF73\uFF73"   // ﾇﾇﾈﾈﾇﾇﾈﾉｳｳ
    "\uFF87\uFF87\uFF88\uFF88\uFF87\uFF87\uFF88\uFF89("              // ﾇﾇﾈﾈﾇﾇﾈﾉ(
    "\uFF9F\u2200\uFF9F"                                             // ﾟ∀ﾟ
    ")\uFF97"                                                        // )ﾗ
    "\uFF73\uFF86\uFF9E"                                             // ｳﾆﾞ
    "\uFF68!!";                                                      // ｨ!!
// Exclude mode keeps the rest, and the line break with it.
const std::string kDefaultExcluded =
    "\uFF7C\uFF9D\uFF71\uFF72\uFF8C\uFF99\uFF6F\uFF78\uFF9A\uFF7D\uFF99\uFF70"  // ｼﾝｱｲﾌﾙｯｸﾚｽﾙｰ
    "wii\uFF8F\uFF72\uFF71\uFF8E\uFF70\uFF8F\uFF72\uFF94\uFF8C\uFF70"          // wiiﾏｲｱﾎｰﾏｲﾔﾌｰ
    "\uFF71\uFF71\uFF71\uFF70\uFF71\uFF9D\uFF77\uFF93\uFF71\uFF9D\uFF77\uFF93"  // ｱｱｱｰｱﾝｷﾓｱﾝｷﾓ
    "\uFF71\uFF71\uFF8A\uFF6F\uFF8A\uFF70\uFF9D'A"                             // ｱｱﾊｯﾊｰﾝ'A
    "`\uFF09<>\uFF08'A`"                                                       // `）<>（'A`
    "\u30E9\u30E9\u7121\u4EBA\u541B"                                           // ララ無人君
    "\u3000\uFF72\uFF72\uFF01\uFF6C\u3000\uFF77\uFF70"                         // 　ｲｲ！ｬ　ｷｰ
    "\r\n";

// fromStdString() reads the bytes as UTF-8, which is how the expected texts are held.
QString Utf8(const std::string& text) {
  return QString::fromStdString(text);
}

// The clicks are sent as mouse events to the real controls, so each test also covers the way from
// the control to the code that handles it.
class WindowTest : public porone::test::ShownWindow {
 protected:
  void ClickResult() { QTest::mouseClick(form->Button2, Qt::LeftButton); }

  void Choose(QRadioButton* option) { QTest::mouseClick(option, Qt::LeftButton); }
};

TEST_F(WindowTest, OpensWithTheDefaultContents) {
  EXPECT_EQ(Form1, form);
  EXPECT_EQ(form->windowTitle(), u"ぽろね"_s);

  EXPECT_EQ(ReadText(form->Edit1), kDefaultCondition);

  EXPECT_EQ(ReadText(form->Memo2), kDefaultSource);
  // The sample line, then an empty second line.
  ASSERT_EQ(form->Memo2->document()->blockCount(), 2);
  EXPECT_EQ(form->Memo2->document()->lastBlock().text(), u""_s);

  EXPECT_EQ(ReadText(form->Memo1), "");
  EXPECT_TRUE(form->RadioButton1->isChecked());
  EXPECT_FALSE(form->RadioButton2->isChecked());

  EXPECT_EQ(form->GroupBox1->title(), u"条件"_s);
  EXPECT_EQ(form->Button2->text(), u"結果"_s);
  EXPECT_EQ(form->RadioButton1->text(), u"含む"_s);
  EXPECT_EQ(form->RadioButton2->text(), u"含まない"_s);
  EXPECT_EQ(form->Label1->text(), u"↓"_s);
}

TEST_F(WindowTest, TheFirstActivationFocusesTheConditionWithItsTextSelected) {
  // focusWidget() is null while no window of the program is active, so this holds only after the
  // activation has really happened.
  EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
  EXPECT_EQ(form->Edit1->selectedText(), form->Edit1->text());
}

TEST_F(WindowTest, OpensAtItsDefaultPlaceAndSize) {
  EXPECT_EQ(form->pos(), QPoint(218, 115));
  EXPECT_EQ(form->size(), QSize(681, 529));
  EXPECT_FALSE(form->windowIcon().isNull());
  EXPECT_THAT(form->windowIcon().availableSizes(), testing::Contains(QSize(32, 32)));
}

// The available area need not start at 0, 0: a panel or a neighbouring screen shifts it, even to
// negative coordinates. The expected point is the frame's top-left corner in the same coordinates.
struct ScreenCase {
  const char* name;
  QRect available;  // the screen's area for windows
  QSize frame;      // the window's outer size
  QPoint expected;
};

// The axes are independent. The default place just fits where 218 + 689 = 907 and 115 + 556 = 671.
// In a smaller area the frame moves back to its far edge: 800 - 689 = 111 and 600 - 556 = 44. The
// near edge has the last word: a width of 600 would give 600 - 689 = -89, so x becomes 0.
TEST(PlaceOnScreenTest, KeepsTheDefaultPlaceWhereTheWindowFitsAndMovesItOnScreenOtherwise) {
  const QPoint home(218, 115);
  const QSize outer(689, 556);
  const ScreenCase cases[] = {
      {"1280 x 1024", QRect(0, 0, 1280, 1024), outer, home},
      {"just wide and tall enough", QRect(0, 0, 907, 671), outer, home},
      {"one pixel too narrow", QRect(0, 0, 906, 671), outer, QPoint(217, 115)},
      {"one pixel too short", QRect(0, 0, 907, 670), outer, QPoint(218, 114)},
      {"800 x 600", QRect(0, 0, 800, 600), outer, QPoint(111, 44)},
      {"a panel along the top", QRect(0, 28, 1280, 996), outer, home},
      {"a tall panel along the top", QRect(0, 130, 1280, 894), outer, QPoint(218, 130)},
      {"a panel on the left, wider than the default place", QRect(300, 0, 980, 1024), outer,
       QPoint(300, 115)},
      {"scaled twice: 1280 x 1024 seen as 640 x 512", QRect(0, 0, 640, 512),
       QSize(1378, 1112) / 2, QPoint(0, 0)},
      {"too wide only", QRect(0, 0, 600, 1024), outer, QPoint(0, 115)},
      {"too tall only, under a panel", QRect(0, 24, 1280, 500), outer, QPoint(218, 24)},
      {"a screen left of the primary one", QRect(-1280, 0, 1280, 1024), outer, QPoint(-689, 115)},
      {"a screen right of the primary one", QRect(1280, 0, 1280, 1024), outer, QPoint(1280, 115)},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QPoint placed = porone::PlaceOnScreen(home, c.frame, c.available);
    EXPECT_EQ(placed, c.expected);
    EXPECT_TRUE(c.available.contains(placed));  // the top-left corner is on the screen
  }
}

// The size to fit is the client's, but the frame is what must fit, so its extra 8 x 27 comes off
// the available area first. With 683 x 512 that leaves 675 x 485. With 1280 x 555 only the height
// changes, to 555 - 27 = 528.
TEST(FitOnScreenTest, KeepsTheSizeWhereTheWindowFitsAndShrinksItOnlyAlongTheAxesWhereItDoesNot) {
  const QSize client(681, 529), outer(689, 556);  // a frame of 8 x 27
  const struct {
    const char* name;
    QRect available;
    QSize expected;
  } cases[] = {
      {"1280 x 1024", QRect(0, 0, 1280, 1024), client},
      {"just wide and tall enough", QRect(100, 30, 689, 556), client},
      {"one pixel too short", QRect(0, 0, 1280, 555), QSize(681, 528)},
      {"one pixel too narrow", QRect(0, 0, 688, 1024), QSize(680, 529)},
      {"1024 x 768 scaled by 1.5", QRect(0, 0, 683, 512), QSize(675, 485)},
      {"scaled twice: 1280 x 1024 seen as 640 x 512", QRect(0, 0, 640, 512), QSize(632, 485)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QSize fitted = porone::FitOnScreen(client, outer, c.available);
    EXPECT_EQ(fitted, c.expected);
    // The frame then lies whole on the screen, wherever PlaceOnScreen puts it.
    const QSize frame = fitted + (outer - client);
    EXPECT_TRUE(c.available.contains(
        QRect(porone::PlaceOnScreen(QPoint(218, 115), frame, c.available), frame)));
  }
}

TEST_F(WindowTest, TheArrowIsDrawnWholeInsideItsStrip) {
  // The dark pixels of the arrow, found in a picture of the strip.
  const QImage strip = form->Panel2->grab().toImage();
  // Starts as a null rectangle, which adds nothing to a union, so the result is exactly the
  // bounding box of the dark pixels. It stays empty when none is found, and the assertion below
  // stops the test there.
  QRect ink;
  for (int y = 1; y < strip.height() - 1; ++y) {  // inside the bevel
    for (int x = 1; x < strip.width() - 1; ++x) {
      // Lightness runs from 0 to 255; the limit takes in the dark strokes and leaves out the light
      // background and the palest smoothed edges.
      if (strip.pixelColor(x, y).lightness() < 96) ink |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_GE(ink.height(), 25);  // most of a 35-pixel character
  // Not cut off by the strip's edges, and where the label is.
  EXPECT_GT(ink.top(), 1);
  EXPECT_LT(ink.bottom(), strip.height() - 2);
  // 316 is where the label starts in the strip, and 35 is the pixel size of its font, so the arrow
  // has to lie within one character's width.
  EXPECT_GE(ink.left(), 316);
  EXPECT_LE(ink.right(), 316 + 35);
}

// From the top: the banner strip, 条件, the upper box and the arrow strip,
// each as wide as the window at its own height; the lower box takes the rest.
TEST_F(WindowTest, TheStripsStackFromTheTopAndOnlyTheResultBoxTakesTheHeight) {
  // The default size comes first, then taller, wider, narrower but taller, and shorter, so that
  // growth and shrinking are tried along both axes.
  const QSize sizes[] = {{681, 529}, {681, 729}, {900, 529}, {500, 600}, {681, 450}};
  for (const QSize size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    form->resize(size);
    // resize() can leave layout requests in the event queue; they are delivered here so that the
    // geometries read below are final.
    QCoreApplication::sendPostedEvents();
    const int w = size.width();
    const int h = size.height();
    EXPECT_EQ(form->Tkoukoku1->geometry(), QRect(0, 0, w, 68));
    EXPECT_EQ(form->GroupBox1->geometry(), QRect(0, 68, w, 69));
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 137, w, h - 137));
    EXPECT_EQ(form->Memo2->geometry(), QRect(1, 1, w - 2, 153));
    EXPECT_EQ(form->Panel2->geometry(), QRect(1, 154, w - 2, 41));
    // What remains of the height: Panel1 starts at 137, its border takes 1 pixel at the top and 1
    // at the bottom, and the upper box and the arrow strip take 153 and 41. At the default height
    // this is 529 - 137 - 2 - 153 - 41 = 196.
    EXPECT_EQ(form->Memo1->geometry(), QRect(1, 195, w - 2, h - 137 - 2 - 153 - 41));
    EXPECT_EQ(form->Edit1->geometry(), QRect(8, 16, 257, 20));
    EXPECT_EQ(form->Label1->pos(), QPoint(316, 6));
  }
}

// The banner centres its browser once, at its start-up tick, and never
// moves it again. On a screen narrower than the window (800 x 600 scaled
// by 1.5 is 533 pixels wide) the window is made narrow enough before that
// tick, so that the browser lies whole in the strip and on the screen. Run
// on the tests' usual screen and once more on that small one
// (window_small_screen_test).
TEST_F(WindowTest, TheBannersBrowserLiesWholeInTheStripOnTheScreen) {
  ASSERT_TRUE(porone::testing::WaitFor([&] { return !form->Tkoukoku1->kidou->Enabled(); }));
  const QRect available = form->screen()->availableGeometry();
  const QRect browser = form->Tkoukoku1->koukokuweb->geometry();
  ASSERT_GE(available.width(), browser.width() + 2) << "no screen this narrow can hold the banner";
  EXPECT_TRUE(form->Tkoukoku1->rect().contains(browser))
      << "browser at " << browser.x() << "+" << browser.width() << " in a strip "
      << form->Tkoukoku1->width() << " wide";
  const QRect frame = form->frameGeometry();
  EXPECT_GE(frame.left(), available.left());
  EXPECT_LE(frame.right(), available.right()) << "the window is wider than the screen";
}

// Each Tab goes to the widget that has the focus at that moment, so the list is the path a user
// would follow. Some widget must have the focus before the first Tab, since a key cannot be sent
// to null.
std::vector<QWidget*> FocusAfterTabs(int tabs) {
  std::vector<QWidget*> seen;
  for (int i = 0; i < tabs; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen.push_back(QApplication::focusWidget());
  }
  return seen;
}

TEST_F(WindowTest, TabVisitsTheControlsInOrderAndOnlyTheSelectedOption) {
  using testing::ElementsAre;
  // The walk starts at Edit1, which has the focus after opening, and the fifth Tab returns to it.
  // RadioButton2 is passed over because it is not selected.
  EXPECT_THAT(FocusAfterTabs(5), ElementsAre(form->Button2, form->RadioButton1, form->Memo2,
                                             form->Memo1, form->Edit1));
  Choose(form->RadioButton2);
  // The click may have moved the focus to the option, so the second walk is put back to the same
  // starting point.
  form->Edit1->setFocus(Qt::TabFocusReason);
  EXPECT_THAT(FocusAfterTabs(3), ElementsAre(form->Button2, form->RadioButton2, form->Memo2));
}

TEST_F(WindowTest, TabIntoTheConditionSelectsItsText) {
  // The text boxes pass Tab on as a change of focus instead of inserting it, which is why the key
  // can lead out of Memo1.
  form->Memo1->setFocus();
  QTest::keyClick(form->Memo1, Qt::Key_Tab);  // on to the banner and round to Edit1
  ASSERT_EQ(QApplication::focusWidget(), form->Edit1);
  EXPECT_EQ(form->Edit1->selectedText(), form->Edit1->text());
}

TEST_F(WindowTest, UsesAProportionalJapaneseFaceTwelvePixelsHigh) {
  // The window's own face where it is installed; otherwise some installed
  // face that writes Japanese.
  const bool windowFaceInstalled = QFontDatabase::families().contains(u"ＭＳ Ｐゴシック"_s);
  const QString everyText = Utf8(kDefaultSource + kDefaultCondition) + u"ぽろね条件結果含むまない↓"_s;

  struct Expected {
    QWidget* widget;
    int pixelSize;
  };
  const Expected controls[] = {
      {form, 12},           {form->Edit1, 12},        {form->Button2, 12},
      {form->RadioButton1, 12}, {form->RadioButton2, 12}, {form->GroupBox1, 12},
      {form->Memo1, 12},    {form->Memo2, 12},        {form->Label1, 35},
  };
  for (const Expected& c : controls) {
    SCOPED_TRACE(c.widget->objectName().toStdString());
    const QFontInfo info(c.widget->font());
    if (windowFaceInstalled) {
      EXPECT_EQ(info.family(), u"ＭＳ Ｐゴシック"_s);
    }
    EXPECT_TRUE(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Japanese))
        << info.family().toStdString();
    EXPECT_EQ(info.pixelSize(), c.pixelSize);
    EXPECT_FALSE(info.fixedPitch());
    const QFontMetrics metrics(c.widget->font());
    for (const char32_t ch : everyText.toUcs4()) {
      if (ch == u'\r' || ch == u'\n') continue;
      EXPECT_TRUE(metrics.inFontUcs4(ch)) << "no glyph for U+" << std::hex << unsigned(ch);
    }
  }
}

TEST_F(WindowTest, TheBackgroundIsButtonFace) {
  // Under a palette whose button face and window colours differ, an empty
  // spot of the arrow strip, left of the arrow, shows the button face.
  QPalette palette = form->palette();
  palette.setColor(QPalette::Button, QColor(0x20, 0x80, 0x40));
  palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
  form->setPalette(palette);
  const QImage picture = form->grab().toImage();
  EXPECT_EQ(picture.pixelColor(20, 137 + 154 + 20), QColor(0x20, 0x80, 0x40));
}

TEST_F(WindowTest, TextBoxesShowBothScrollBarsAndDoNotWrap) {
  // Far wider than the box, so with wrapping the single line would be laid out in several rows and
  // lineCount() would exceed 1.
  form->Memo2->setPlainText(QString(400, u'ｱ'));
  for (QPlainTextEdit* memo : {form->Memo1, form->Memo2}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    EXPECT_TRUE(memo->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(memo->verticalScrollBar()->isVisible());
  }
  EXPECT_EQ(form->Memo2->document()->firstBlock().layout()->lineCount(), 1);
}

TEST_F(WindowTest, EnterInTheConditionDoesNotPressTheButton) {
  // In a QDialog either property would let Enter in a field press the button. The empty result box
  // below shows that no click came through.
  EXPECT_FALSE(form->Button2->isDefault());
  EXPECT_FALSE(form->Button2->autoDefault());
  form->Edit1->setFocus();
  QTest::keyClick(form->Edit1, Qt::Key_Return);
  QTest::keyClick(form->Edit1, Qt::Key_Enter);
  EXPECT_EQ(ReadText(form->Memo1), "");
  EXPECT_EQ(ReadText(form->Edit1), kDefaultCondition);
}

TEST_F(WindowTest, AnInputMethodsTextTypesOverTheSelectedConditionAndFilters) {
  // An input method first shows its composition in the field, then commits
  // the chosen characters; the selected default list is typed over.
  ASSERT_EQ(form->Edit1->selectedText(), form->Edit1->text());
  // Composition text is displayed but is not yet part of the field's text; only the commit string
  // that follows enters it.
  QInputMethodEvent composing(u"むじんくん"_s, {});
  QApplication::sendEvent(form->Edit1, &composing);
  QInputMethodEvent commit;
  commit.setCommitString(u"無人君"_s);
  QApplication::sendEvent(form->Edit1, &commit);
  EXPECT_EQ(ReadText(form->Edit1), "無人君");
  ClickResult();
  // The sample text contains 無, 人 and 君 once each and in this order, so the filtered text happens
  // to equal the condition.
  EXPECT_EQ(ReadText(form->Memo1), "無人君");
}

TEST_F(WindowTest, ResultInIncludeModeKeepsTheListedCharacters) {
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), kDefaultIncluded);
}

TEST_F(WindowTest, ResultInExcludeModeRemovesTheListedCharacters) {
  Choose(form->RadioButton2);
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), kDefaultExcluded);
  EXPECT_EQ(form->Memo1->document()->blockCount(), 2);  // the line break stays
}

TEST_F(WindowTest, TheConditionTakesAPasteOfAnyLengthWhole) {
  // Past Qt's own limit of 32,767 characters, which would cut it silently.
  QString list;
  // Gives 40,000 different code units, so a cut or a shift shows up in the comparison. The end
  // value is 59,968, which still fits char16_t, so c does not wrap and the loop ends.
  for (char16_t c = 0x4E00; c < 0x4E00 + 40000; ++c) list += QChar(c);
  QGuiApplication::clipboard()->setText(list);
  form->Edit1->setFocus();
  form->Edit1->selectAll();
  QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form->Edit1->text().size(), 40000);
  EXPECT_EQ(form->Edit1->text(), list);
}

TEST_F(WindowTest, ALineBreakPastedIntoTheConditionIsTheBoxesLineBreak) {
  porone::platform::WriteText(form->Memo2, "ab\r\ncd\r\nef");
  // However the pasted text breaks its lines, 含む keeps the source's.
  for (const QString& pasted : {u"bc\nd"_s, u"bc\r\nd"_s, u"bc\rd"_s}) {
    SCOPED_TRACE(pasted.toStdString());
    QGuiApplication::clipboard()->setText(pasted);
    form->Edit1->setFocus();
    // Makes the paste replace the condition of the round before; otherwise the lists would pile up
    // and later rounds would prove nothing.
    form->Edit1->selectAll();
    QTest::keyClick(form->Edit1, Qt::Key_V, Qt::ControlModifier);
    ClickResult();
    // The list holds b, c, d and the line break. Of "ab", "cd" and "ef" that leaves "b", "cd" and
    // nothing, with both CR LF pairs kept.
    EXPECT_EQ(ReadText(form->Memo1), "b\r\ncd\r\n");
  }
}

TEST_F(WindowTest, TheModeFollowsTheSelectedOption) {
  Choose(form->RadioButton2);
  EXPECT_FALSE(form->RadioButton1->isChecked());
  // A control that toggled would be switched off by this second click, and then neither option
  // would be selected.
  Choose(form->RadioButton2);  // clicking the selected option keeps it selected
  EXPECT_TRUE(form->RadioButton2->isChecked());
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), kDefaultExcluded);

  Choose(form->RadioButton1);
  EXPECT_FALSE(form->RadioButton2->isChecked());
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), kDefaultIncluded);
}

TEST_F(WindowTest, AnEmptySourceEmptiesTheResultInBothModes) {
  for (QRadioButton* option : {form->RadioButton1, form->RadioButton2}) {
    SCOPED_TRACE(option->text().toStdString());
    Choose(option);
    form->Memo2->clear();
    // Filled beforehand so that an empty result shows the box was really cleared, not merely never
    // written to.
    form->Memo1->setPlainText(u"what was here"_s);
    ClickResult();
    EXPECT_EQ(ReadText(form->Memo1), "");
  }
}

// An empty 条件 lists nothing: 含まない removes nothing, 含む keeps nothing.
TEST_F(WindowTest, AnEmptyConditionRemovesNothingAndKeepsNothing) {
  porone::platform::WriteText(form->Memo2, "ab\r\n\r\ncd");
  form->Edit1->clear();
  Choose(form->RadioButton2);
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), "ab\r\n\r\ncd");
  Choose(form->RadioButton1);
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), "");
}

// The window hands the filter exactly what the boxes hold.
struct FilterCall {
  std::string source;
  std::string condition;
  porone::FilterMode mode{};
  porone::CodePage codePage = 0;
  // Counts on from call to call until a test assigns a fresh FilterCall.
  int count = 0;
} lastCall;

// A plain function has no object to record into, so what it receives goes into the global
// lastCall. Its fixed return value shows that the result box takes whatever the filter gives back.
std::string RecordingFilter(std::string_view source, std::string_view condition,
                            porone::FilterMode mode, porone::CodePage codePage) {
  // The views are copied into strings because the texts behind them may be gone after the call.
  // The right-hand side is complete before it is assigned, so the old count is still there to be
  // raised by one.
  lastCall = {std::string(source), std::string(condition), mode, codePage, lastCall.count + 1};
  return "recorded";
}

// The window with RecordingFilter in place of FilterText.
class RecordingWindowTest : public WindowTest {
 protected:
  // Only the filter is named; the other members of Parts keep their default values.
  TForm1::Parts FormParts() override { return {.filter = &RecordingFilter}; }
};

TEST_F(RecordingWindowTest, TheFilterGetsTheTextsWithCrLfAndTheConditionWithItsSpaces) {
  // lastCall outlives a single test, so it is emptied here to make a count of 1 mean one call for
  // this one click.
  lastCall = {};
  form->Memo2->setPlainText(u"ab\ncd\u00A0\n"_s);
  form->Edit1->setText(u" x "_s);
  Choose(form->RadioButton2);
  ClickResult();
  EXPECT_EQ(lastCall.count, 1);
  // Both line breaks arrive as CR LF, and U+00A0 keeps its own UTF-8 bytes C2 A0. Qt's
  // toPlainText() would have turned it into an ordinary space.
  EXPECT_EQ(lastCall.source, "ab\r\ncd\xC2\xA0\r\n");
  EXPECT_EQ(lastCall.condition, " x ");
  EXPECT_EQ(lastCall.mode, porone::FilterMode::Exclude);
  EXPECT_EQ(lastCall.codePage, porone::kCodePageUtf8);
  EXPECT_EQ(ReadText(form->Memo1), "recorded");
}

TEST_F(WindowTest, ASecondClickLeavesTheResultBoxUntouched) {
  QString lines;
  for (int i = 0; i < 300; ++i) lines += u"ｱｲｳ line %1\n"_s.arg(i);
  form->Memo2->setPlainText(lines);
  Choose(form->RadioButton2);
  ClickResult();
  const std::string first = ReadText(form->Memo1);
  // Without enough room to scroll, the value 42 set below would be clamped, and the check for it
  // at the end would fail for the wrong reason.
  ASSERT_GT(form->Memo1->verticalScrollBar()->maximum(), 100);

  QTextCursor selection = form->Memo1->textCursor();
  // The condition takes ｳ and both spaces out of every line, which leaves 2,890 characters with
  // the line breaks, so positions 1000 and 1200 both exist.
  selection.setPosition(1000);
  selection.setPosition(1200, QTextCursor::KeepAnchor);
  form->Memo1->setTextCursor(selection);
  form->Memo1->verticalScrollBar()->setValue(42);
  // Connected after the first click and the selection, so it hears the second click alone. The
  // signal is also sent when a text is replaced by an equal one, which comparing the texts would
  // miss.
  QSignalSpy changes(form->Memo1->document(), &QTextDocument::contentsChange);

  ClickResult();

  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(ReadText(form->Memo1), first);
  EXPECT_EQ(form->Memo1->textCursor().anchor(), 1000);
  EXPECT_EQ(form->Memo1->textCursor().position(), 1200);
  EXPECT_EQ(form->Memo1->verticalScrollBar()->value(), 42);
}

TEST_F(WindowTest, TheNextClickReplacesWhatWasTypedIntoTheResultBox) {
  ClickResult();
  form->Memo1->setFocus();
  QTest::keyClicks(form->Memo1, u"typed"_s);
  // Confirms that the typing reached the box; otherwise the last comparison would pass without
  // anything having been replaced.
  ASSERT_NE(ReadText(form->Memo1), kDefaultIncluded);
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), kDefaultIncluded);
}

// The window with a filter that runs out of memory while outOfMemory_ is
// set, and is FilterText otherwise.
class OutOfMemoryWindowTest : public WindowTest {
 protected:
  TForm1::Parts FormParts() override {
    // The lambda captures the fixture and reads outOfMemory_ at each click, so a test can end the
    // failure after the window has been built. While the flag is clear, the arguments go to the
    // real filter unchanged.
    return {.filter = [this](std::string_view source, std::string_view condition,
                             porone::FilterMode mode, porone::CodePage codePage) {
      if (outOfMemory_) throw std::bad_alloc();
      return porone::FilterText(source, condition, mode, codePage);
    }};
  }
  // Set from the start, so clicks fail until a test clears it.
  bool outOfMemory_ = true;
};

TEST_F(OutOfMemoryWindowTest, AFailedClickLeavesTheResultBoxAndShowsTheErrorBox) {
  form->Memo1->setPlainText(u"before"_s);

  ClickResult();

  EXPECT_EQ(ReadText(form->Memo1), "before");
  const auto boxes = TakeShownBoxes();
  // Exactly one box: a failing click must be neither silent nor reported twice.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"ぽろね"_s);
  EXPECT_EQ(boxes[0].text, u"メモリが不足しています."_s);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes[0].blocksOtherWindows);

  // The window goes on working.
  outOfMemory_ = false;
  // The same window and the same filter object now give the normal result, so the failed click
  // left nothing behind that blocks later ones.
  ClickResult();
  EXPECT_EQ(ReadText(form->Memo1), kDefaultIncluded);
}

// The content uses a bare \n for line breaks and is given to the box as it stands, so its length
// can be compared with the selection's.
struct DblClickCase {
  const char* name;
  bool inResultBox;  // Memo1, or else Memo2
  QString content;
};

TEST_F(WindowTest, ADoubleClickSelectsTheWholeTextAndChangesNothingElse) {
  const DblClickCase cases[] = {
      {"Memo2 with the sample text", false, Utf8(kDefaultSource).replace(u"\r\n"_s, u"\n"_s)},
      {"Memo1 with several lines", true, u"first line\nsecond line\n\nlast"_s},
      {"empty Memo1", true, u""_s},
      {"empty Memo2", false, u""_s},
  };
  for (const DblClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    QPlainTextEdit* memo = c.inResultBox ? form->Memo1 : form->Memo2;
    QPlainTextEdit* other = c.inResultBox ? form->Memo2 : form->Memo1;
    memo->setPlainText(c.content);
    other->setPlainText(u"the other box"_s);
    QTextCursor otherCursor = other->textCursor();
    // Selects "other" in the second box, so that a double click which cleared or moved the
    // selection there would be noticed.
    otherCursor.setPosition(4);
    otherCursor.setPosition(9, QTextCursor::KeepAnchor);
    other->setTextCursor(otherCursor);
    const std::string before = ReadText(memo);

    // The mouse events of a text edit belong to its viewport, so the click goes there and not to
    // the box itself. Qt's own double click would select just the word under the pointer.
    QTest::mouseDClick(memo->viewport(), Qt::LeftButton, {}, QPoint(30, 8));

    const QTextCursor cursor = memo->textCursor();
    EXPECT_EQ(cursor.selectionStart(), 0);
    // characterCount() includes the separator that closes the last paragraph, so the last position
    // is one less. An empty box gives 1 - 1 = 0, and the selection is empty.
    EXPECT_EQ(cursor.selectionEnd(), memo->document()->characterCount() - 1);
    // Only the lengths are compared, because selectedText() has U+2029 where the content has \n;
    // each is one character.
    EXPECT_EQ(cursor.selectedText().size(), c.content.size());
    EXPECT_EQ(ReadText(memo), before);
    EXPECT_EQ(ReadText(other), "the other box");
    EXPECT_EQ(other->textCursor().anchor(), 4);
    EXPECT_EQ(other->textCursor().position(), 9);
  }
}

}  // namespace
