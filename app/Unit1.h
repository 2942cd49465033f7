// porone at a glance: which target does what.
//
//   filter/    porone_filter: FilterText, the cutting of a text into
//              character units and the code pages. Plain C++, no Qt; the
//              only code that looks at the bytes of a text.
//   platform/  porone_platform: the thin layer over Qt that the windows stand
//              on. Application.h: the application object, whose default
//              error box catches every exception leaving an event handler.
//              TextBox.h: the text boxes' boundary (Unicode in the widgets,
//              UTF-8 bytes with CR LF in the program) and their events.
//              BrowserEngine.h, WebBrowser.h, Timer.h, StringList.h,
//              Random.h: what the banner needs.
//   app/       porone_window: this window, TForm1, built from Unit1.ui, and
//              the start-up (Startup.h, RunPorone). porone: the executable,
//              whose entry is Project1.cpp.
//   banner/    porone_banner: the advertisement frame Tkoukoku, the strip at
//              the top of this window.
//   cli/       porone-filter: the filter on the command line, on
//              porone_filter (and ICU for the characters it is given).
//
// The window filters what the user typed: Button2Click reads Memo2, Edit1
// and the mode, calls FilterText, and writes the result into Memo1. Every
// handler runs through platform::RunHandler, so an exception ends in the
// default error box and never crosses Qt's event loop.
#pragma once

#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class Tkoukoku;

// The main window. Its components are built from Unit1.ui; the fields below
// refer to them and the window owns them.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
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
};

// The main window, for as long as the program runs.
extern TForm1* Form1;
