// The main window TForm1 (Unit1.h): its components from Unit1.ui, what the
// form cannot say (position, fonts, the label's cell), and its handlers, of
// which "結果" filters the source into the result box.
#include "Unit1.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "Application.h"
#include "ClassMenu.h"
#include "FormFont.h"
#include "Placement.h"
#include "TextBox.h"
#include "koukoku2.h"
#include "porone/filter.h"
#include "ui_Unit1.h"

TForm1* Form1 = nullptr;

namespace {

// The code page the window filters in: UTF-8 (65001), the form in which it
// reads its texts out of Qt's Unicode text boxes (platform/TextBox.h),
// whatever the locale says. Every character a user can type or paste thus
// takes part as itself, and the code page is fixed for the whole run.
constexpr porone::CodePage kTextCodePage = porone::kCodePageUtf8;

// Sizes a one-character label to its character: as wide as the character
// and with the character's ink centred in a square cell of the font's
// character height, the box the window's own face gives it. Other faces have a
// taller line box (Noto Sans CJK: 51 pixels at a 35-pixel character height),
// which at the label's place would push the arrow out of its strip; so the
// label is bottom-aligned and just tall enough to put the baseline there.
void SizeToCharacterCell(QLabel* label) {
  const QFontMetrics metrics(label->font());
  const int cell = label->font().pixelSize();
  const QRect ink = metrics.tightBoundingRect(label->text());
  const int baseline = (cell - ink.height()) / 2 - ink.top();
  label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  label->resize(metrics.horizontalAdvance(label->text()), baseline + metrics.descent());
}

// Of a pair of options only the chosen one is a tab stop, so that Tab and
// Shift+Tab land on the choice and Space cannot pick the other by mistake;
// a click still focuses either.
void KeepTheTabStopOnTheChoice(std::array<QRadioButton*, 2> options) {
  const auto follow = [options] {
    for (QRadioButton* option : options) {
      option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    }
  };
  for (QRadioButton* option : options) QObject::connect(option, &QRadioButton::toggled, option, follow);
  follow();
}

}  // namespace

TForm1::TForm1(QWidget* parent) : TForm1(parent, Parts{}) {}

TForm1::TForm1(QWidget* parent, Parts parts)
    : QWidget(parent),
      filter_(parts.filter ? std::move(parts.filter) : Parts::Filter(&porone::FilterText)) {
  Form1 = this;

  Ui::TForm1 ui;
  ui.setupUi(this);
  Memo1 = ui.Memo1;
  Button2 = ui.Button2;
  Memo2 = ui.Memo2;
  Edit1 = ui.Edit1;
  RadioButton1 = ui.RadioButton1;
  RadioButton2 = ui.RadioButton2;
  Label1 = ui.Label1;
  GroupBox1 = ui.GroupBox1;
  Panel1 = ui.Panel1;
  Panel2 = ui.Panel2;
  Tkoukoku1 = ui.Tkoukoku1;

  // What a form definition of Qt cannot say: the screen position (kept on
  // a screen too small for it), the button-face background, fonts by pixel
  // height with a list of faces, and a label sized to its character.
  porone::PlaceWindow(this, QPoint(218, 115));
  setBackgroundRole(QPalette::Button);
  setFont(porone::window::FormFont(12));
  Label1->setFont(porone::window::FormFont(35));
  SizeToCharacterCell(Label1);
  // The group box in the classic look, its caption set into the frame's top
  // line, where the controls' places expect it. Set only now:
  // components created under a style sheet would not inherit the form's font.
  GroupBox1->setStyleSheet(QStringLiteral(
      "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
      "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0px 2px; }"));
  // The first activation puts the focus into Edit1, the first tab stop, and
  // the field then shows its text selected (as Tab into it does).
  Edit1->selectAll();

  porone::platform::GuardPaste(Edit1);
  porone::platform::SteadyCursorOnLongText(Edit1);
  KeepTheTabStopOnTheChoice({RadioButton1, RadioButton2});

  porone::platform::OnDblClick(Memo1, [this] { Memo1DblClick(Memo1); });
  porone::platform::OnClick(Button2, [this] { Button2Click(Button2); });
  porone::platform::OnDblClick(Memo2, [this] { Memo2DblClick(Memo2); });
  porone::window::AddClassMenu(Edit1);  // 文字種 in its context menu
}

TForm1::~TForm1() {
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::Memo1DblClick(QObject* /*Sender*/) {
  Memo1->selectAll();
}

void TForm1::Button2Click(QObject* /*Sender*/) {
  const porone::FilterMode mode =
      IsIncludeMode() ? porone::FilterMode::Include : porone::FilterMode::Exclude;

  // The source lives only as long as the filter runs, and WriteText lets go
  // of the result once Memo1 has its own copy: a large text is held at most
  // twice at any moment, besides what the boxes hold.
  std::string result = filter_(porone::platform::ReadText(Memo2),
                               porone::platform::ReadText(Edit1), mode, kTextCodePage);

  porone::platform::WriteText(Memo1, std::move(result));
}

void TForm1::Memo2DblClick(QObject* /*Sender*/) {
  Memo2->selectAll();
}

bool TForm1::IsIncludeMode() const {
  return RadioButton1->isChecked();
}
