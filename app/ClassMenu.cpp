// The condition field's context menu with its 文字種 submenu, and the
// insertion of a class as one undoable step of typing (ClassMenu.h).
#include "ClassMenu.h"

#include <QLineEdit>
#include <QMenu>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "Application.h"
#include "TextBox.h"
#include "porone/char_classes.h"

using namespace Qt::StringLiterals;

namespace porone::window {

namespace {

// Ends the undo step in progress, as a paste does on both sides of its
// text, so that Undo takes back the class alone and not the typing around
// it. QLineEdit has no call for it but starts a new step whenever the
// cursor moves; so the cursor steps aside and back, selection and all.
void EndUndoStep(QLineEdit* field) {
  if (field->text().isEmpty()) {
    field->clear();  // changes nothing but the undo steps
    return;
  }
  const int cursor = field->cursorPosition();
  const int start = field->selectionStart();
  const int length = field->selectionLength();
  field->setCursorPosition(cursor == 0 ? 1 : 0);
  if (length == 0) field->setCursorPosition(cursor);
  else if (cursor == start) field->setSelection(start + length, -length);
  else field->setSelection(start, length);
}

// Writes `text` at the cursor of `field`, in place of the selection, as one
// undoable step.
void InsertAsOneStep(QLineEdit* field, const QString& text) {
  EndUndoStep(field);
  field->insert(text);
  EndUndoStep(field);
}

// The access keys of 文字種 and its entries, written after the entry as Qt's
// own entries have them in Japanese ("元に戻す(&U)"), from the romanised
// name where it is free. 文字種's own key must differ from those of the edit
// menu above it: U R T C P in both Japanese and English.
constexpr char kClassesKey = 'M';  // moji
struct EntryKey {
  std::string_view entry;  // a class's name, a group, or "line-break"
  char key;
};
constexpr EntryKey kEntryKeys[] = {
    {"hiragana", 'H'},        {"katakana", 'K'},    {"halfwidth-kana", 'N'},
    {"fullwidth-alnum", 'Z'}, {"halfwidth-alnum", 'E'}, {"symbols", 'G'},
    {"spaces", 'S'},          {"joyo", 'J'},        {"教育漢字", 'Y'},
    {"jinmeiyo", 'M'},        {"jis1", '1'},        {"jis2", '2'},
    {"han", 'A'},             {"line-break", 'L'},
    // In the submenu 教育漢字.
    {"kyoiku-1", '1'},        {"kyoiku-2", '2'},    {"kyoiku-3", '3'},
    {"kyoiku-4", '4'},        {"kyoiku-5", '5'},    {"kyoiku-6", '6'},
    {"kyoiku", 'A'},
};

QString Utf16(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// An entry's text with its access key: "ひらがな(&H)".
QString WithKey(std::string_view text, char key) {
  return Utf16(text) + u"(&"_s + QChar::fromLatin1(key) + u')';
}
QString WithKey(std::string_view text, std::string_view entry) {
  for (const EntryKey& k : kEntryKeys) {
    if (k.entry == entry) return WithKey(text, k.key);
  }
  return Utf16(text);
}

}  // namespace

void AddClassMenu(QLineEdit* field) {
  field->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(field, &QWidget::customContextMenuRequested, field,
                   [field](const QPoint& pos) {
                     platform::RunHandler([&] {
                       // popup() rather than exec(): the menu runs in the
                       // window's own event loop, as the standard one does.
                       QMenu* menu = ClassContextMenu(field);
                       menu->setAttribute(Qt::WA_DeleteOnClose);
                       menu->popup(field->mapToGlobal(pos));
                     });
                   });
}

QMenu* ClassContextMenu(QLineEdit* field) {
  QMenu* menu = platform::CreateEditMenu(field);
  menu->addSeparator();
  QMenu* classes = menu->addMenu(WithKey("文字種", kClassesKey));
  classes->setEnabled(!field->isReadOnly());
  // A class of a group goes into the group's submenu, made where the
  // group's first class comes.
  std::vector<std::pair<std::string_view, QMenu*>> groups;
  const auto submenu = [&](std::string_view group) {
    const auto known = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto& g) { return g.first == group; });
    if (known != groups.end()) return known->second;
    return groups.emplace_back(group, classes->addMenu(WithKey(group, group))).second;
  };
  for (const CharClass& c : CharClasses()) {
    QMenu* into = c.group.empty() ? classes : submenu(c.group);
    QAction* entry =
        into->addAction(WithKey(c.group.empty() ? c.japaneseName : c.nameInGroup, c.name));
    const CharClass* chosen = &c;  // the classes live as long as the program
    QObject::connect(entry, &QAction::triggered, field, [field, chosen] {
      platform::RunHandler([&] { InsertClass(field, *chosen); });
    });
  }
  QAction* lineBreak = classes->addAction(WithKey("改行", "line-break"));
  QObject::connect(lineBreak, &QAction::triggered, field,
                   [field] { platform::RunHandler([&] { InsertLineBreak(field); }); });
  return menu;
}

void InsertClass(QLineEdit* field, const CharClass& charClass) {
  InsertAsOneStep(field, QString::fromStdString(Utf8Chars(charClass)));
}

void InsertLineBreak(QLineEdit* field) {
  // A line feed, as a paste of a line break leaves it in the field; the
  // window reads every line break of the field as the boxes' CR LF.
  InsertAsOneStep(field, QStringLiteral("\n"));
}

}  // namespace porone::window
