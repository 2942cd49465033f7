// The text-box boundary (TextBox.h): a box's text read line by line into
// UTF-8 with CR LF, compared, and written back with Qt's line breaks; and
// the double click that runs a handler.
#include "TextBox.h"

#include <sys/mman.h>

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "Application.h"
#include "TextFile.h"

namespace porone::platform {

namespace {

// A box's text is converted in slices of at most this many UTF-16 units, so
// that a long line needs no UTF-8 copy of its own: 16 Ki units make at most
// 48 KiB of UTF-8, which stay in the processor's cache.
constexpr qsizetype kSliceUnits = 16 * 1024;

// Writes the UTF-8 of `units` at `out`, at most three bytes per unit, and
// returns its end. As QString::toUtf8 does, a surrogate that is no half of
// a pair becomes "?".
char* PutUtf8(QStringView units, char* out) {
  const char16_t* p = units.utf16();
  const char16_t* const end = p + units.size();
  while (p < end) {
    char32_t c = *p++;
    if (c < 0x80) {
      *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | c >> 6);
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0xD800 || c > 0xDFFF) {
      *out++ = static_cast<char>(0xE0 | c >> 12);
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
      *out++ = static_cast<char>(0xF0 | c >> 18);
      *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = '?';
    }
  }
  return out;
}

// Hands the text of `document` to `take` in UTF-8, in order, as ReadText
// returns it: its lines (blocks) with a CR LF after every line but the last.
// Each line is converted in slices that never split a surrogate pair, so
// that every slice converts as the whole text would. Stops as soon as `take`
// returns false, and then returns false.
template <class Take>
bool ForEachUtf8Piece(const QTextDocument& document, Take&& take) {
  std::string piece;
  for (QTextBlock line = document.firstBlock(); line.isValid(); line = line.next()) {
    const QString units = line.text();
    const bool last = !line.next().isValid();
    QStringView rest(units);
    do {
      qsizetype n = std::min(rest.size(), kSliceUnits);
      if (n < rest.size() && rest[n - 1].isHighSurrogate() && rest[n].isLowSurrogate()) --n;
      const QStringView slice = rest.first(n);
      rest = rest.sliced(n);
      piece.resize(3 * static_cast<std::size_t>(slice.size()) + 2);
      char* end = PutUtf8(slice, piece.data());
      if (rest.isEmpty() && !last) {
        *end++ = '\r';
        *end++ = '\n';
      }
      if (!take(std::string_view(piece.data(), static_cast<std::size_t>(end - piece.data())))) {
        return false;
      }
    } while (!rest.isEmpty());
  }
  return true;
}

// Qt's text boxes break lines at LF, CR, CR LF and a few characters of their
// own; CR LF has to become one line break, and a CR LF that follows a lone CR
// too (as a left-to-right replacement of CR LF by LF gives it). In place and
// in one pass.
void JoinCrLf(QString& text) {
  QChar* const units = text.data();
  const qsizetype size = text.size();
  qsizetype to = 0;
  for (qsizetype from = 0; from < size; ++from) {
    if (units[from] == u'\r' && from + 1 < size && units[from + 1] == u'\n') ++from;
    units[to++] = units[from];
  }
  text.truncate(to);
}

// What a text box needs, in bytes of address space per UTF-16 unit, to take
// a text and lay it out: the text in the document, the copy it is made
// from, the document's text growing, its blocks and their layout; with some
// room to spare over what the window was seen to take (bench/README.md).
constexpr std::size_t kBytesPerUnit = 40;

// Whether the clipboard (`mode`) offers anything, asking the program that
// holds it at most once: what it offers is kept with the clipboard's data
// until it changes, but only once it is known; a program that does not
// answer is asked again by every later question.
bool ClipboardOffersSomething(QClipboard::Mode mode) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
  return data != nullptr && !data->formats().isEmpty();
}

// Lets a line edit's paste through only when there is something to paste.
class PasteGuard : public QObject {
 public:
  explicit PasteGuard(QLineEdit* field) : QObject(field) { field->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool refused = false;
    RunHandler([&] {
      if (event->type() == QEvent::KeyPress &&
          static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        refused = !ClipboardOffersSomething(QClipboard::Clipboard);
      } else if (event->type() == QEvent::MouseButtonRelease &&
                 static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton &&
                 QGuiApplication::clipboard()->supportsSelection()) {
        refused = !ClipboardOffersSomething(QClipboard::Selection);
      }
    });
    if (refused) event->accept();
    return refused || QObject::eventFilter(watched, event);
  }
};

// Stops the cursor's blink, application-wide (Qt has no setting for one
// widget), while the field has the focus and a long text, and gives the
// blink back otherwise.
class SteadyCursor : public QObject {
 public:
  explicit SteadyCursor(QLineEdit* field)
      : QObject(field), field_(field),
        flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, [this] { Follow(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      // After the field's own handling, which starts or stops its blink.
      QMetaObject::invokeMethod(this, [this] { Follow(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Beyond this many UTF-16 units a blink's redraw takes milliseconds.
  static constexpr qsizetype kLongText = 4096;

  void Follow() {
    QStyleHints* hints = QGuiApplication::styleHints();
    const bool steady = field_->hasFocus() && field_->text().size() > kLongText;
    if (steady && hints->cursorFlashTime() != 0) {
      flashTime_ = hints->cursorFlashTime();
      hints->setCursorFlashTime(0);
    } else if (!steady && hints->cursorFlashTime() == 0 && flashTime_ != 0) {
      hints->setCursorFlashTime(flashTime_);
    }
  }

  QLineEdit* field_;
  int flashTime_;
};

// Watches the viewport of a text box, where its mouse events arrive.
class DblClickFilter : public QObject {
 public:
  DblClickFilter(QPlainTextEdit* box, std::function<void()> handler)
      : QObject(box), handler_(std::move(handler)) {
    box->viewport()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonDblClick ||
        static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) {
      return QObject::eventFilter(watched, event);
    }
    RunHandler(handler_);
    return true;  // the box's own word selection does not happen
  }

 private:
  std::function<void()> handler_;
};

}  // namespace

std::string ReadText(const QPlainTextEdit* box) {
  // Line by line rather than through toPlainText(), which would turn each
  // no-break space into a space, or through the raw text, which would be
  // one more copy of the whole text. Reserved for the longest UTF-8 the box
  // can hold, three bytes for each UTF-16 unit (a line break is one unit,
  // CR LF two bytes): pages never written cost no memory, and the text is
  // never moved while it grows.
  const QTextDocument& document = *box->document();
  std::string text;
  text.reserve(3 * static_cast<std::size_t>(document.characterCount()));
  ForEachUtf8Piece(document, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

std::string ReadText(const QLineEdit* field) {
  const QString text = field->text();
  const QStringView units(text);
  std::string out;
  out.reserve(3 * static_cast<std::size_t>(units.size()));
  const auto append = [&](QStringView part) {
    const std::size_t at = out.size();
    out.resize(at + 3 * static_cast<std::size_t>(part.size()));
    out.resize(static_cast<std::size_t>(PutUtf8(part, out.data() + at) - out.data()));
  };
  qsizetype from = 0;
  for (qsizetype at = 0; at < units.size(); ++at) {
    const char16_t u = units[at].unicode();
    if (u != u'\r' && u != u'\n' && u != QChar::ParagraphSeparator) continue;
    append(units.sliced(from, at - from));
    out += "\r\n";
    if (u == u'\r' && at + 1 < units.size() && units[at + 1] == u'\n') ++at;
    from = at + 1;
  }
  append(units.sliced(from));
  return out;
}

bool Holds(const QPlainTextEdit* box, std::string_view text) {
  std::size_t at = 0;
  return ForEachUtf8Piece(*box->document(),
                          [&](std::string_view piece) {
                            if (text.compare(at, piece.size(), piece) != 0) return false;
                            at += piece.size();
                            return true;
                          }) &&
         at == text.size();
}

void WriteText(QPlainTextEdit* box, std::string text) {
  if (Holds(box, text)) return;
  QString content = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  std::string().swap(text);
  JoinCrLf(content);
  EnsureRoomForText(content.size(), 0);
  // Emptied first, in a step of its own: replacing a laid-out text directly
  // makes Qt hold far more while it builds the new one (bench/README.md).
  box->clear();
  box->setPlainText(content);
}

void EnsureRoomForText(qsizetype units, qsizetype held) {
  // Asked of the system as one mapping, given back at once: under a limit of
  // the address space (ulimit -v), or where the memory is not there at all,
  // the mapping fails, and nothing of the box has changed.
  const auto needed = static_cast<std::size_t>(units) * kBytesPerUnit +
                      static_cast<std::size_t>(held) * 2 * sizeof(QChar);
  if (needed == 0) return;
  void* room = mmap(nullptr, needed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  munmap(room, needed);
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
  // Asked, as the context menu opens, of the clipboard's data, to enable
  // Paste: an answer would ask the program that holds the clipboard, which
  // may never answer. Paste stays enabled, and pastes nothing where there is
  // nothing.
  if (source == QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) return true;
  return QPlainTextEdit::canInsertFromMimeData(source);
}

QString CopyOfSelection(const QTextCursor& cursor) {
  // The selection as the box holds it, but for the lines' ends, which Qt
  // gives as U+2029.
  QString text = cursor.selectedText();
  std::replace(text.begin(), text.end(), QChar(QChar::ParagraphSeparator), QChar(u'\n'));
  return text;
}

QMimeData* TMemo::createMimeDataFromSelection() const {
  const QString text = CopyOfSelection(textCursor());
  EnsureRoomForText(0, 2 * text.size());  // the UTF-8 that other programs are served
  auto* data = new QMimeData;
  data->setText(text);
  return data;
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  // What the data offers is asked once (hasText() would ask twice, and a
  // program that never answers is asked again each time); text() then asks
  // for the text alone.
  if (source == nullptr) return;
  const QStringList formats = source->formats();
  if (std::none_of(formats.begin(), formats.end(),
                   [](const QString& f) { return f.startsWith(u"text/plain"); })) {
    return;
  }
  const QString text = source->text();
  if (text.isEmpty()) return;
  EnsureRoomForText(text.size(), document()->characterCount());
  // Into the box's own cursor, as one undo step, without the text document
  // that Qt's own paste builds of it first.
  QTextCursor cursor = textCursor();
  cursor.insertText(text);
  setTextCursor(cursor);
  ensureCursorVisible();
}

void TMemo::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  const QList<QUrl> urls = data->hasUrls() ? data->urls() : QList<QUrl>();
  if (urls.isEmpty() || !urls.front().isLocalFile()) {
    QPlainTextEdit::dropEvent(event);
    return;
  }
  event->acceptProposedAction();
  // Read once the drop is over: the program that dragged waits for its end,
  // and an error box would keep it waiting.
  const QPoint at = event->position().toPoint();
  const QString path = urls.size() == 1 ? urls.front().toLocalFile() : QString();
  QMetaObject::invokeMethod(this, [this, path, at] { RunHandler([&] { InsertFile(path, at); }); },
                            Qt::QueuedConnection);
}

void TMemo::InsertFile(const QString& path, QPoint at) {
  if (path.isEmpty()) throw std::runtime_error("ファイルは一つずつ落としてください");
  const QString text = ReadTextFile(path, document()->characterCount());
  QTextCursor cursor = cursorForPosition(at);
  cursor.insertText(text);
  setTextCursor(cursor);
  ensureCursorVisible();
  setFocus(Qt::OtherFocusReason);
}

QMenu* CreateEditMenu(QLineEdit* field) {
  // Qt's own menu, entry for entry and in Qt's words, but for Paste: Qt
  // enables it by asking the clipboard for its text, which waits for the
  // program that holds it, and that program may never answer.
  const auto text = [](const char* source, QKeySequence::StandardKey key) {
    QString entry = QCoreApplication::translate("QLineEdit", source);
    if (key != QKeySequence::UnknownKey &&
        !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus)) {
      entry += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    }
    return entry;
  };
  auto* menu = new QMenu(field);
  menu->setObjectName(QStringLiteral("qt_edit_menu"));
  const bool editable = !field->isReadOnly();
  const bool selected = field->hasSelectedText() && field->echoMode() == QLineEdit::Normal;
  const auto add = [&](const char* source, QKeySequence::StandardKey key, bool enabled,
                       const char* icon, auto&& slot) {
    QAction* action = menu->addAction(text(source, key));
    action->setEnabled(enabled);
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(icon));
    if (!themed.isNull()) action->setIcon(themed);
    QObject::connect(action, &QAction::triggered, field, slot);
  };
  if (editable) {
    add("&Undo", QKeySequence::Undo, field->isUndoAvailable(), "edit-undo", [field] { field->undo(); });
    add("&Redo", QKeySequence::Redo, field->isRedoAvailable(), "edit-redo", [field] { field->redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, "edit-cut", [field] { field->cut(); });
  }
  add("&Copy", QKeySequence::Copy, selected, "edit-copy", [field] { field->copy(); });
  if (editable) {
    add("&Paste", QKeySequence::Paste, true, "edit-paste", [field] { field->paste(); });
    add("Delete", QKeySequence::UnknownKey, field->hasSelectedText(), "edit-delete", [field] {
      if (field->hasSelectedText()) field->del();
    });
  }
  menu->addSeparator();
  const bool all = field->selectedText().size() == field->text().size();
  add("Select All", QKeySequence::SelectAll, !field->text().isEmpty() && !all, "edit-select-all",
      [field] { field->selectAll(); });
  return menu;
}

void GuardPaste(QLineEdit* field) { new PasteGuard(field); }

void SteadyCursorOnLongText(QLineEdit* field) { new SteadyCursor(field); }

void OnDblClick(QPlainTextEdit* box, std::function<void()> handler) {
  new DblClickFilter(box, std::move(handler));
}

}  // namespace porone::platform
