// TForm1, porone's main window: the source text (Memo2), the condition
// field (Edit1) with its mode "含む" / "含まない", the button "結果" that
// writes the filtered source into the result box (Memo1), and the banner
// strip at the top. The program's map is docs/architecture.md.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "porone/filter.h"

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class Tkoukoku;

// TForm1: the main window (Form1). Its components are built from Unit1.ui; the fields below
// refer to them and the window owns them.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // What the window takes from outside its definition. The program uses the
  // defaults; tests give the window a filter of their own (one that records
  // its arguments, or runs out of memory).
  struct Parts {
    using Filter = std::function<std::string(std::string_view source, std::string_view condition,
                                             porone::FilterMode mode, porone::CodePage codePage)>;
    Filter filter;  // empty: FilterText
  };

  explicit TForm1(QWidget* parent = nullptr);
  TForm1(QWidget* parent, Parts parts);
  ~TForm1() override;

  QPlainTextEdit* Memo1 = nullptr;     // lower text box: the result
  QPushButton* Button2 = nullptr;      // "結果"
  QPlainTextEdit* Memo2 = nullptr;     // upper text box: the source
  QLineEdit* Edit1 = nullptr;          // the condition: the listed characters
  QRadioButton* RadioButton1 = nullptr;  // "含む": include mode
  QRadioButton* RadioButton2 = nullptr;  // "含まない": exclude mode
  QLabel* Label1 = nullptr;            // the arrow from Memo2 to Memo1
  QGroupBox* GroupBox1 = nullptr;      // "条件"
  QFrame* Panel1 = nullptr;            // holds the two text boxes
  QFrame* Panel2 = nullptr;            // holds the arrow
  Tkoukoku* Tkoukoku1 = nullptr;       // the banner strip

 private:
  // Event handlers, bound to their events in the constructor (through
  // platform::OnClick and OnDblClick, which run them through RunHandler);
  // Sender is the component that raised the event, and these handlers do
  // not look at it.
  void Memo1DblClick(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Memo2DblClick(QObject* Sender);

  bool IsIncludeMode() const;

  Parts::Filter filter_;  // what "結果" filters with
};

// The main window, for as long as the program runs.
extern TForm1* Form1;
