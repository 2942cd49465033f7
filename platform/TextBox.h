// The text-box boundary: Qt's text boxes hold Unicode, the program's texts
// are byte strings. Here a text is UTF-8 with every line break as CR LF, read
// and written without loss: no character is replaced, no space folded.
#pragma once

#include <QPlainTextEdit>

#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QMimeData;

namespace porone::platform {

// The multi-line text box: a QPlainTextEdit that pastes nothing, and goes on,
// when the clipboard or the X selection offers nothing. Qt 6.4's own paste
// reads the first format of what it is given without asking whether there
// is one, and under X a clipboard that no program holds (at the start of a
// session, once the program that copied has ended, or cleared) offers none:
// Ctrl+V, Shift+Insert or a middle click there ended the program.
class TMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void insertFromMimeData(const QMimeData* source) override;
};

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
