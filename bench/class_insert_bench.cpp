// class_insert_bench: what an entry of 文字種 costs, from the choice in the
// menu to the condition field drawn with the class in it, and a click of
// "結果" with that condition on a text of 10 MB. The window is built as the
// program builds it, offscreen; its banner never starts.
//
//   QT_QPA_PLATFORM=offscreen class_insert_bench
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Application.h"
#include "BrowserEngine.h"
#include "ClassMenu.h"
#include "Startup.h"
#include "TextBox.h"
#include "Timer.h"
#include "Unit1.h"
#include "koukoku2.h"
#include "porone/char_classes.h"
#include "window_timing.h"

namespace {

using porone::bench::Clock;
using porone::bench::Median;
using porone::bench::Ms;
using porone::bench::SettleEvents;

// A source of 10 MB in lines of 60 characters: every 漢字 of the basic block
// in turn, with kana and punctuation between them.
std::string Source() {
  std::string text;
  char32_t kanji = 0x4E00;
  while (text.size() < 10'000'000) {
    for (int k = 0; k < 20; ++k) {
      porone::AppendUtf8(kanji, text);
      kanji = kanji == 0x9FFF ? 0x4E00 : kanji + 1;
      text += "の、";
    }
    text += "\r\n";
  }
  return text;
}

int Run() {
  auto form = porone::CreateForm1();
  form->Tkoukoku1->kidou->SetEnabled(false);
  form->show();
  porone::platform::WriteText(form->Memo2, Source());
  SettleEvents();
  std::printf("%-10s %10s %12s %12s %10s\n", "class", "characters", "insert ms", "drawn ms", "click ms");
  for (const char* name : {"joyo", "jis2", "han"}) {
    const porone::CharClass& c = *porone::FindCharClass(name);
    std::vector<double> insert, drawn, click;
    for (int repeat = 0; repeat < 3; ++repeat) {
      form->Edit1->clear();
      SettleEvents();
      const std::unique_ptr<QMenu> menu(porone::window::ClassContextMenu(form->Edit1));
      QAction* entry = nullptr;
      for (QAction* a : menu->actions()) {
        if (a->menu() == nullptr) continue;
        for (QAction* e : a->menu()->actions()) {
          if (e->text().toStdString() == c.japaneseName) entry = e;
        }
      }
      const auto t0 = Clock::now();
      entry->trigger();
      const auto t1 = Clock::now();
      form->Edit1->repaint();
      SettleEvents();
      const auto t2 = Clock::now();
      form->Button2->click();
      SettleEvents();
      const auto t3 = Clock::now();
      insert.push_back(Ms(t0, t1));
      drawn.push_back(Ms(t0, t2));
      click.push_back(Ms(t2, t3));
    }
    std::printf("%-10s %10zu %12.1f %12.1f %10.1f\n", name, c.codePoints.size(), Median(insert),
                Median(drawn), Median(click));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  porone::platform::InitializeBrowserEngine();
  porone::platform::TApplication application(argc, argv);
  application.SetTitle(QStringLiteral("ぽろね"));
  std::printf("insert: the entry's insertion into 条件; drawn: insertion, layout and paint of the "
              "field; click: 結果 with that condition on 10 MB (median of 3)\n");
  return Run();
}
