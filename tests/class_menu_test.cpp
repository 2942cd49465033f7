// The condition field's 文字種 menu: a right click shows the field's edit
// menu with the classes; an entry writes its class at the cursor as typing
// would, Undo takes it back, and the result button then filters by it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QMap>
#include <QKeySequence>
#include <QTest>
#include <memory>
#include <string>

#include "ClassMenu.h"
#include "Startup.h"
#include "TextBox.h"
#include "Unit1.h"
#include "porone/char_classes.h"
#include "support/message_boxes.h"
#include "support/shown_window.h"

using namespace Qt::StringLiterals;

namespace {

using porone::platform::ReadText;
using porone::test::TakeShownBoxes;
using testing::IsEmpty;

const porone::CharClass& Joyo() { return *porone::FindCharClass("joyo"); }

QString Utf16(const porone::CharClass& c) { return QString::fromStdString(porone::Utf8Chars(c)); }

// An entry's text without its access key: "ひらがな" for "ひらがな(&H)".
QString WithoutKey(const QString& text) {
  static const QRegularExpression key(uR"(\(&[A-Z0-9]\)$)"_s);
  return QString(text).remove(key);
}

// The submenu 文字種 of a context menu; nullptr when there is none.
QMenu* ClassSubmenu(const QMenu* menu) {
  for (QAction* a : menu->actions()) {
    if (a->menu() != nullptr && WithoutKey(a->text()) == u"文字種"_s) return a->menu();
  }
  return nullptr;
}

// The entry of `submenu` that reads `text`, access key aside.
QAction* Entry(const QMenu* submenu, const QString& text) {
  for (QAction* a : submenu->actions()) {
    if (WithoutKey(a->text()) == text) return a;
  }
  return nullptr;
}

// Right-clicks `widget` the way the window system reports it and returns
// the menu that opened.
QMenu* RightClick(QWidget* widget) {
  const QPoint at(20, widget->height() / 2);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

using ClassMenuTest = porone::test::ShownWindow;

TEST_F(ClassMenuTest, ARightClickOnTheConditionShowsItsEditMenuAndTheClasses) {
  // Qt's own menu enables Paste only when the clipboard holds text; the
  // field's always does (it never asks the clipboard).
  QGuiApplication::clipboard()->setText(u"貼る"_s);
  QMenu* menu = RightClick(form->Edit1);
  ASSERT_NE(menu, nullptr);
  // The field's own menu comes first, entry for entry.
  const std::unique_ptr<QMenu> standard(form->Edit1->createStandardContextMenu());
  const QList<QAction*> own = standard->actions(), shown = menu->actions();
  ASSERT_EQ(shown.size(), own.size() + 2);  // a separator and 文字種
  for (qsizetype k = 0; k < own.size(); ++k) {
    EXPECT_EQ(shown[k]->text(), own[k]->text());
    EXPECT_EQ(shown[k]->isEnabled(), own[k]->isEnabled()) << shown[k]->text().toStdString();
  }
  EXPECT_TRUE(shown[own.size()]->isSeparator());
  const QMenu* classes = ClassSubmenu(menu);
  ASSERT_NE(classes, nullptr);
  // Each class in the order of the classes; those of a group (the grades
  // of 教育漢字) in a submenu of their own, in the place of the first.
  QStringList entries, expected;
  QMap<QString, QStringList> groups, expectedGroups;
  for (const QAction* a : classes->actions()) {
    entries << WithoutKey(a->text());
    if (a->menu() == nullptr) continue;
    for (const QAction* g : a->menu()->actions()) groups[WithoutKey(a->text())] << WithoutKey(g->text());
  }
  for (const porone::CharClass& c : porone::CharClasses()) {
    const auto utf16 = [](std::string_view s) { return QString::fromUtf8(s.data(), s.size()); };
    if (c.group.empty()) {
      expected << utf16(c.japaneseName);
      continue;
    }
    if (!expectedGroups.contains(utf16(c.group))) expected << utf16(c.group);
    expectedGroups[utf16(c.group)] << utf16(c.nameInGroup);
  }
  expected << u"改行"_s;
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(groups, expectedGroups);
  EXPECT_EQ(groups.value(u"教育漢字"_s),
            QStringList({u"1年"_s, u"2年"_s, u"3年"_s, u"4年"_s, u"5年"_s, u"6年"_s, u"全学年"_s}));

  // Choosing an entry of the open menu writes the class in place of the
  // selected default condition.
  Entry(classes, u"ひらがな"_s)->trigger();
  EXPECT_EQ(form->Edit1->text(), Utf16(*porone::FindCharClass("hiragana")));
}

// Whether an entry's text has an access key in the style of Qt's own
// entries in Japanese: "元に戻す(&U)".
bool HasJapaneseKey(const QString& text) {
  static const QRegularExpression style(uR"(^[^&]+\(&[A-Z0-9]\)$)"_s);
  return style.match(text).hasMatch();
}

// The access keys of a menu's entries that have one, and the texts of those
// that have none (in the Japanese style, when `japaneseStyle`).
struct Keys {
  QList<QKeySequence> keys;
  QStringList without;
};
Keys KeysOf(const QMenu* menu, bool japaneseStyle) {
  Keys k;
  for (const QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    const QString text = a->text().section(u'\t', 0, 0);  // without its shortcut
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (key.isEmpty() || (japaneseStyle && !HasJapaneseKey(text))) k.without << text;
    else k.keys << key;
  }
  return k;
}

TEST_F(ClassMenuTest, TheClassesAndTheirEntriesHaveAccessKeysOfTheirOwn) {
  QLineEdit* edit = form->Edit1;
  const std::unique_ptr<QMenu> menu(porone::window::ClassContextMenu(edit));
  // 文字種 beside the field's own entries, whose keys Qt gives in the
  // user's language (ctest runs this test in C.UTF-8 and ja_JP.UTF-8).
  QAction* classesEntry = ClassSubmenu(menu.get())->menuAction();
  const QKeySequence classesKey = QKeySequence::mnemonic(classesEntry->text());
  EXPECT_TRUE(HasJapaneseKey(classesEntry->text())) << classesEntry->text().toStdString();
  EXPECT_EQ(KeysOf(menu.get(), false).keys.count(classesKey), 1) << classesEntry->text().toStdString();

  // Within 文字種 and within each of its submenus every entry has a key of
  // its own.
  std::vector<const QMenu*> menus = {ClassSubmenu(menu.get())};
  for (const QAction* a : menus[0]->actions()) {
    if (a->menu() != nullptr) menus.push_back(a->menu());
  }
  EXPECT_GE(menus.size(), 2u);
  for (const QMenu* m : menus) {
    SCOPED_TRACE(m->title().toStdString());
    const Keys keys = KeysOf(m, true);
    EXPECT_THAT(keys.without, IsEmpty());
    const QSet<QKeySequence> distinct(keys.keys.begin(), keys.keys.end());
    EXPECT_EQ(distinct.size(), keys.keys.size());
  }
}

TEST_F(ClassMenuTest, TheKeysMY3OfTheOpenMenuWriteTheThirdGrade) {
  form->Edit1->clear();
  QWidget* open = RightClick(form->Edit1);
  ASSERT_NE(open, nullptr);
  for (const Qt::Key key : {Qt::Key_M, Qt::Key_Y}) {
    QTest::keyClick(open, key);
    // The key opens the submenu, which takes the keys from then on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() != open; }, 2000));
    open = QApplication::activePopupWidget();
    ASSERT_NE(open, nullptr);
  }
  QTest::keyClick(open, Qt::Key_3);
  EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
  EXPECT_EQ(form->Edit1->text(), Utf16(*porone::FindCharClass("kyoiku-3")));
}

TEST_F(ClassMenuTest, TheGradesOfKyoikuKanjiGoInAsTheirClasses) {
  const std::unique_ptr<QMenu> menu(porone::window::ClassContextMenu(form->Edit1));
  const QAction* kyoiku = Entry(ClassSubmenu(menu.get()), u"教育漢字"_s);
  ASSERT_NE(kyoiku, nullptr);
  ASSERT_NE(kyoiku->menu(), nullptr);
  const struct {
    QString entry;
    const char* name;
  } kCases[] = {{u"1年"_s, "kyoiku-1"}, {u"3年"_s, "kyoiku-3"}, {u"6年"_s, "kyoiku-6"},
                {u"全学年"_s, "kyoiku"}};
  for (const auto& t : kCases) {
    SCOPED_TRACE(t.name);
    form->Edit1->clear();
    QAction* entry = Entry(kyoiku->menu(), t.entry);
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    const porone::CharClass* grade = porone::FindCharClass(t.name);
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ(form->Edit1->text(), Utf16(*grade));
  }
}

TEST_F(ClassMenuTest, TheTextBoxesKeepTheirOwnMenus) {
  for (QPlainTextEdit* box : {form->Memo1, form->Memo2}) {
    EXPECT_EQ(box->contextMenuPolicy(), Qt::DefaultContextMenu);
    QMenu* menu = RightClick(box->viewport());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ClassSubmenu(menu), nullptr);
    menu->close();
  }
}

TEST_F(ClassMenuTest, JoyoGoesInAtTheCursorInPlaceOfTheSelectionAndUndoTakesItBack) {
  QLineEdit* edit = form->Edit1;
  edit->setText(u"あいう"_s);
  edit->setSelection(1, 1);  // い
  const std::unique_ptr<QMenu> menu(porone::window::ClassContextMenu(edit));
  Entry(ClassSubmenu(menu.get()), u"常用漢字"_s)->trigger();

  const QString joyo = Utf16(Joyo());
  EXPECT_EQ(edit->text(), u"あ"_s + joyo + u"う"_s);
  EXPECT_EQ(joyo.toUcs4().size(), 2136);
  EXPECT_EQ(edit->cursorPosition(), 1 + joyo.size());
  EXPECT_FALSE(edit->hasSelectedText());

  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), u"あいう"_s);
}

TEST_F(ClassMenuTest, UndoTakesBackTheClassAloneAfterTyping) {
  QLineEdit* edit = form->Edit1;
  edit->clear();
  QTest::keyClicks(edit, u"ab"_s);
  porone::window::InsertClass(edit, *porone::FindCharClass("spaces"));
  QTest::keyClicks(edit, u"c"_s);
  EXPECT_EQ(edit->text(), u"ab\t \u3000c"_s);
  // Each Undo takes back one thing the user did: the typed c, the class.
  edit->undo();
  EXPECT_EQ(edit->text(), u"ab\t \u3000"_s);
  edit->undo();
  EXPECT_EQ(edit->text(), u"ab"_s);
  edit->redo();
  EXPECT_EQ(edit->text(), u"ab\t \u3000"_s);
}

TEST_F(ClassMenuTest, LineBreakWritesOneThatIncludeModeThenKeeps) {
  porone::platform::WriteText(form->Memo2, "ab\r\ncd\r\n");
  QLineEdit* edit = form->Edit1;
  edit->setText(u"bc"_s);
  edit->setCursorPosition(1);
  const std::unique_ptr<QMenu> menu(porone::window::ClassContextMenu(edit));
  QAction* lineBreak = Entry(ClassSubmenu(menu.get()), u"改行"_s);
  ASSERT_NE(lineBreak, nullptr);
  lineBreak->trigger();
  EXPECT_EQ(edit->text(), u"b\nc"_s);
  EXPECT_EQ(ReadText(edit), "b\r\nc");
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_EQ(ReadText(form->Memo1), "b\r\nc\r\n");
  edit->undo();
  EXPECT_EQ(edit->text(), u"bc"_s);
}

TEST_F(ClassMenuTest, TheResultWithJoyoKeepsExactlyTheJoyoKanjiOfTheText) {
  // Every unified ideograph of the basic block, 𠮟, the popular forms and
  // other characters in the way.
  std::string source = "\U00020B9F剥叱填頬あア々\r\n";
  for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) porone::AppendUtf8(c, source);
  porone::platform::WriteText(form->Memo2, source);

  form->Edit1->clear();
  const std::unique_ptr<QMenu> menu(porone::window::ClassContextMenu(form->Edit1));
  Entry(ClassSubmenu(menu.get()), u"常用漢字"_s)->trigger();
  QTest::mouseClick(form->Button2, Qt::LeftButton);

  std::string expected;
  const QString text = QString::fromStdString(source);
  for (const char32_t c : text.toUcs4()) {
    if (porone::Contains(Joyo(), c)) porone::AppendUtf8(c, expected);
  }
  const std::string result = ReadText(form->Memo1);
  EXPECT_EQ(QString::fromStdString(result).toUcs4().size(), 2136);
  EXPECT_TRUE(result == expected) << "the result differs from the jōyō kanji of the text";
}

}  // namespace
