// The text-box boundary: Qt's text boxes hold Unicode, the program's texts
// are byte strings. Here a text is UTF-8 with every line break as CR LF, read
// and written without loss: no character is replaced, no space folded.
#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QDropEvent;
class QMenu;
class QMimeData;
class QTextCursor;

namespace porone::platform {

// The multi-line text box: a QPlainTextEdit that
// - copies the characters it holds, each line break as LF: Qt's own copy
//   gives a no-break space as a space and U+2028 as a line break;
// - pastes nothing, and goes on, when the clipboard or the X selection
//   offers nothing (Qt 6.4's own paste reads the first format without
//   asking whether there is one, and a clipboard that no program holds
//   offers none: Ctrl+V there ended the program), and asks the program that
//   holds them at most once for what they offer, which may never answer;
// - opens its context menu without asking the clipboard anything, Paste
//   enabled whenever the box is editable;
// - makes sure, before a paste, that the memory it needs is there: Qt's
//   text document does not survive a failed allocation, so a paste too
//   large for the memory left ends in std::bad_alloc with the box as it
//   was;
// - opens a text file dropped on it (TextFile.h): its text goes in at the
//   drop, as one undo step, or the error box says why not. Dropped text
//   goes in as Qt drops it.
class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  bool canInsertFromMimeData(const QMimeData* source) const override;
  QMimeData* createMimeDataFromSelection() const override;
  void insertFromMimeData(const QMimeData* source) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void InsertFile(const QString& path, QPoint at);
};

// The text a copy of `cursor`'s selection gives: the characters the box
// holds (a no-break space, U+2028), each line break as the desktop's LF.
// Qt's own plain-text export gives a no-break space as a space.
QString CopyOfSelection(const QTextCursor& cursor);

// The edit menu of `field` (Undo, Redo, Cut, Copy, Paste, Delete, Select
// All), as Qt makes it but without asking the clipboard whether it holds
// text: Paste is enabled whenever the field is editable. The caller owns it.
QMenu* CreateEditMenu(QLineEdit* field);

// Lets a paste into `field` (its keys, a middle click) go ahead only when the
// clipboard or the X selection offers something, asking the program that
// holds it once: Qt's own paste asks again for every format it tries, and
// each question to a program that never answers waits seconds.
void GuardPaste(QLineEdit* field);

// Keeps the cursor of `field` lit, without blinking, while the field has
// the focus and holds a long text (a class such as 漢字): each blink redraws
// the field's whole line, which for tens of thousands of characters keeps
// the idle window busy. The blink comes back as the focus leaves or the text
// gets short.
void SteadyCursorOnLongText(QLineEdit* field);

// Throws std::bad_alloc unless the memory that a text box needs to take
// `units` more UTF-16 units, besides the `held` it holds now, can be had at
// this moment.
void EnsureRoomForText(qsizetype units, qsizetype held);

// The whole content of `box`, line breaks included: a text that ends with a
// line break ends with CR LF. A no-break space stays a no-break space, and a
// line separator (U+2028) stays a character of its line.
std::string ReadText(const QPlainTextEdit* box);

// The whole content of `field`, spaces at its ends included, with each line
// break as CR LF, as the boxes give theirs: a field keeps what is pasted or
// inserted into it as it came, and CR LF, a lone CR, a lone LF and U+2029
// (each a line break in a box) all become CR LF.
std::string ReadText(const QLineEdit* field);

// Whether `box` holds `text`: whether ReadText(box) == text, found without
// making that copy, and at the first byte that differs.
bool Holds(const QPlainTextEdit* box, std::string_view text);

// Replaces the content of `box` with `text` (UTF-8, CR LF line breaks).
// When `text` equals what `box` holds, byte for byte, `box` is not touched at
// all: its selection, scroll position and undo history stay as they are.
// `text` is taken over so that its bytes can go as soon as the box's copy of
// them has been made: a large text is then not held twice while the box
// builds its own.
void WriteText(QPlainTextEdit* box, std::string text);

// Runs `handler` through RunHandler on every double click with the left
// button into `box`: the box's OnDblClick. The handler runs in place of the
// word selection that the box would make itself.
void OnDblClick(QPlainTextEdit* box, std::function<void()> handler);

}  // namespace porone::platform
