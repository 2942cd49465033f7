// The condition field's context menu with its 文字種 submenu, and the
// insertion of a class as one undoable step of typing (ClassMenu.h).
#include "ClassMenu.h"

#include <QLineEdit>
#include <QMenu>

#include "Application.h"
#include "TextBox.h"
#include "porone/char_classes.h"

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
  QMenu* classes = menu->addMenu(QStringLiteral("文字種"));
  classes->setEnabled(!field->isReadOnly());
  for (const CharClass& c : CharClasses()) {
    QAction* entry = classes->addAction(
        QString::fromUtf8(c.japaneseName.data(), static_cast<qsizetype>(c.japaneseName.size())));
    const CharClass* chosen = &c;  // the classes live as long as the program
    QObject::connect(entry, &QAction::triggered, field, [field, chosen] {
      platform::RunHandler([&] { InsertClass(field, *chosen); });
    });
  }
  QAction* lineBreak = classes->addAction(QStringLiteral("改行"));
  QObject::connect(lineBreak, &QAction::triggered, field,
                   [field] { platform::RunHandler([&] { InsertLineBreak(field); }); });
  return menu;
}

namespace {

// Writes `text` at the cursor of `field`, in place of the selection, as one
// undoable step.
void InsertAsOneStep(QLineEdit* field, const QString& text) {
  EndUndoStep(field);
  field->insert(text);
  EndUndoStep(field);
}

}  // namespace

void InsertClass(QLineEdit* field, const CharClass& charClass) {
  InsertAsOneStep(field, QString::fromStdString(Utf8Chars(charClass)));
}

void InsertLineBreak(QLineEdit* field) {
  // A line feed, as a paste of a line break leaves it in the field; the
  // window reads every line break of the field as the boxes' CR LF.
  InsertAsOneStep(field, QStringLiteral("\n"));
}

}  // namespace porone::window
