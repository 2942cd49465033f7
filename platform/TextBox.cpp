#include "TextBox.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "Application.h"

namespace porone::platform {

namespace {

std::string ToStdString(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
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
  // toPlainText() would turn each no-break space into a space. The raw text
  // keeps every character and separates the lines (blocks) with a paragraph
  // separator, which a box never holds as a character of its own.
  QString text = box->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return ToStdString(text);
}

std::string ReadText(const QLineEdit* field) {
  return ToStdString(field->text());
}

void WriteText(QPlainTextEdit* box, std::string_view text) {
  if (ReadText(box) == text) return;
  QString content = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  box->setPlainText(content);
}

void OnDblClick(QPlainTextEdit* box, std::function<void()> handler) {
  new DblClickFilter(box, std::move(handler));
}

}  // namespace porone::platform
