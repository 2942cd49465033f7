// The text-box boundary (TextBox.h): a box's text read line by line into
// UTF-8 with CR LF, compared, and written back with Qt's line breaks; and
// the double click that runs a handler.
#include "TextBox.h"

#include <QEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>

#include "Application.h"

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
  // Emptied first, in a step of its own: replacing a laid-out text directly
  // made Qt hold far more while it built the new one (writing 50 MB over a
  // shown line of 1.4 million characters took some 120 MB more).
  box->clear();
  box->setPlainText(content);
}

void TMemo::insertFromMimeData(const QMimeData* source) {
  if (source == nullptr || source->formats().isEmpty()) return;
  QPlainTextEdit::insertFromMimeData(source);
}

void OnDblClick(QPlainTextEdit* box, std::function<void()> handler) {
  new DblClickFilter(box, std::move(handler));
}

}  // namespace porone::platform
