// The condition field's context menu: the field's own edit menu with a
// submenu 文字種 (character classes), whose entries write a class's
// characters into the field, so that a whole kind of character is one click
// away and the condition stays a plain list the user can edit.
#pragma once

class QLineEdit;
class QMenu;

namespace porone {
struct CharClass;
}

namespace porone::window {

// A right click (or the menu key) in `field` shows ClassContextMenu's menu.
void AddClassMenu(QLineEdit* field);

// The menu a right click in `field` shows: the field's standard edit menu,
// a separator and the submenu "文字種" with one entry per class, named in
// Japanese (the classes of a group, such as the grades of 教育漢字, in a
// submenu of the group), and last the entry "改行", which writes a line
// break; each entry with an access key, "ひらがな(&H)". The caller owns it.
// Building it shows nothing, so the tests can act on the entries without
// opening it.
QMenu* ClassContextMenu(QLineEdit* field);

// Writes the characters of `charClass` into `field` at the cursor, in
// place of the selection, as typing them would: one Undo takes them back.
void InsertClass(QLineEdit* field, const CharClass& charClass);

// Writes one line break into `field` at the cursor, in the same way: with it
// in the condition, 含む keeps the source's line breaks.
void InsertLineBreak(QLineEdit* field);

}  // namespace porone::window
