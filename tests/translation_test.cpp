// Qt's own texts in the user's language: the edit menu of a line edit (the
// condition field's menu above 文字種) says 元に戻す in a Japanese locale and
// Undo in the C locale. The application object loads Qt's translation for
// the system locale; ctest runs this program in C.UTF-8 (translation_test)
// and in ja_JP.UTF-8 (translation_test_ja). Qt takes the locale's name from
// the environment, so the Japanese run needs no Japanese locale generated.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QTranslator>
#include <memory>

#include "Application.h"
#include "support/qt_printers.h"

using namespace Qt::StringLiterals;

namespace {

// The first entry of a line edit's own context menu, Undo.
QString UndoEntry() {
  QLineEdit field;
  const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
  const QAction* undo = menu->actions().value(0);
  return undo != nullptr ? undo->text().section(u'\t', 0, 0) : QString();  // without its shortcut
}

// What Qt's Japanese translation calls Undo.
const QString kJapaneseUndo = u"元に戻す(&U)"_s;

// Removes the translators a test installed, so that the next test sees the
// application object's alone.
struct InstalledTranslator {
  QTranslator* translator;
  ~InstalledTranslator() {
    if (translator != nullptr) QCoreApplication::removeTranslator(translator);
    delete translator;
  }
};

TEST(QtTranslation, TheApplicationSpeaksTheSystemLocalesLanguage) {
  // ctest runs this program in both locales and says which one it meant,
  // so that a Japanese run taken for C fails here rather than passing.
  const bool japanese = qEnvironmentVariableIsSet("PORONE_TEST_JAPANESE");
  ASSERT_EQ(QLocale::system().language(), japanese ? QLocale::Japanese : QLocale::C)
      << QLocale::system().name().toStdString();
  EXPECT_EQ(UndoEntry(), japanese ? kJapaneseUndo : u"&Undo"_s);
}

TEST(QtTranslation, JapaneseIsTranslatedAndCStaysEnglish) {
  {
    const InstalledTranslator japanese{
        porone::platform::InstallQtTranslation(QLocale(QLocale::Japanese, QLocale::Japan))};
    ASSERT_NE(japanese.translator, nullptr) << "Qt's Japanese translation (qtbase_ja.qm) is missing";
    EXPECT_EQ(UndoEntry(), kJapaneseUndo);
  }
  if (QLocale::system().language() == QLocale::C) {
    const InstalledTranslator c{porone::platform::InstallQtTranslation(QLocale::c())};
    EXPECT_EQ(UndoEntry(), u"&Undo"_s);
  }
}

}  // namespace
