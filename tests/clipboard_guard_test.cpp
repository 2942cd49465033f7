// The clipboard guard (browser/ClipboardGuard.h): what the window's own
// widgets write stays and is never read; what is written outside their
// events is undone; under X, a page's selection leaves the PRIMARY of
// another program and of a text box as it was.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ClipboardGuard.h"
#include "TextBox.h"
#include "WebEngineView.h"
#include "support/own_x_server.h"
#include "support/wait_for.h"

namespace {

using porone::platform::Writer;
using porone::platform::WhoWrote;

// Who wrote, by the object whose event was being delivered: the window's
// widgets and what belongs to them, against the banner, its insides and
// the engine's objects (no widget), and no delivery at all.
TEST(WhoWroteTest, TheWindowsWidgetsOutsideTheBannerWriteEverythingElseIsThePages) {
  QWidget window;
  auto* box = new QPlainTextEdit(&window);
  auto* banner = new QWidget(&window);
  auto* inBanner = new QWidget(banner);
  auto* boxMenu = new QMenu(box);                    // a box's context menu, a window of its own
  auto* bannerMenu = new QMenu(inBanner);
  auto* boxAction = boxMenu->addAction(u"Copy"_qs);  // an action of the box's menu
  QObject engineObject;                              // a task of the engine: no widget
  QObject engineChild(&engineObject);
  const struct {
    const char* name;
    QObject* receiver;
    Writer expected;
  } cases[] = {
      {"the window", &window, Writer::Window},
      {"a box", box, Writer::Window},
      {"the box's viewport", box->viewport(), Writer::Window},
      {"the box's menu", boxMenu, Writer::Window},
      {"an action of the box's menu", boxAction, Writer::Window},
      {"the banner", banner, Writer::Page},
      {"a widget in the banner", inBanner, Writer::Page},
      {"a menu of a widget in the banner", bannerMenu, Writer::Page},
      {"an object of the engine", &engineObject, Writer::Page},
      {"a child of an object of the engine", &engineChild, Writer::Page},
      {"no event being delivered", nullptr, Writer::Page},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WhoWrote(c.receiver, banner), c.expected);
  }
}

using porone::testing::OnOwnXServer;
using porone::testing::PrimaryAsOthersReadIt;
using porone::testing::WaitFor;

// Data that counts how often its content is asked for, by anyone.
class CountingMimeData final : public QMimeData {
 public:
  explicit CountingMimeData(int* reads) : reads_(reads) {}

 protected:
  QVariant retrieveData(const QString& type, QMetaType metaType) const override {
    ++*reads_;
    return QMimeData::retrieveData(type, metaType);
  }

 private:
  int* reads_;
};

// A text box whose copies are CountingMimeData, as Qt's own are data that
// make their text (and HTML and ODF) only when asked.
class CountingBox final : public QPlainTextEdit {
 public:
  CountingBox(const QString& text, int* reads) : QPlainTextEdit(text), reads_(reads) {}

 protected:
  QMimeData* createMimeDataFromSelection() const override {
    auto* data = new CountingMimeData(reads_);
    data->setText(textCursor().selectedText());
    return data;
  }

 private:
  int* reads_;
};

class ClipboardGuardTest : public testing::Test {
 protected:
  void SetUp() override {
    window_.resize(400, 300);
    banner_ = new QWidget(&window_);
    banner_->setGeometry(0, 0, 400, 68);
    inBanner_ = new QLineEdit(QStringLiteral("IN THE BANNER"), banner_);
    box_ = new CountingBox(QStringLiteral("メモの本文"), &reads_);
    box_->setParent(&window_);
    box_->setGeometry(0, 80, 400, 100);
    field_ = new QLineEdit(QStringLiteral("条件の文字"), &window_);
    field_->setGeometry(0, 200, 400, 24);
    porone::platform::GuardClipboard(banner_);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  QWidget window_;
  QWidget* banner_ = nullptr;
  QLineEdit* inBanner_ = nullptr;
  CountingBox* box_ = nullptr;
  QLineEdit* field_ = nullptr;
  int reads_ = 0;
};

TEST_F(ClipboardGuardTest, AWidgetsOwnCopiesStayAndAreNeverRead) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  box_->setFocus();
  QTest::keyClick(box_, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(box_, Qt::Key_C, Qt::ControlModifier);
  // The very data the box made, its content not asked for: a large copy
  // costs what the box's own copy costs.
  EXPECT_NE(dynamic_cast<const CountingMimeData*>(clipboard->mimeData()), nullptr);
  EXPECT_EQ(reads_, 0) << "the guard read what the text box copied";
  EXPECT_EQ(clipboard->text(), QStringLiteral("メモの本文"));

  // A partial selection of the condition field, by keys and by its menu.
  field_->setFocus();
  field_->setSelection(0, 2);
  QTest::keyClick(field_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("条件"));
  field_->setSelection(2, 3);
  std::unique_ptr<QMenu> menu(field_->createStandardContextMenu());
  QAction* copy = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text().remove(u'&').startsWith(QStringLiteral("Copy"))) copy = action;
  }
  ASSERT_NE(copy, nullptr);
  menu->popup(field_->mapToGlobal(QPoint(5, 5)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
  QTest::mouseClick(menu.get(), Qt::LeftButton, {}, menu->actionGeometry(copy).center());
  EXPECT_EQ(clipboard->text(), QStringLiteral("の文字"));
}

TEST_F(ClipboardGuardTest, WritesOutsideTheWindowsWidgetsEventsAreUndone) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  box_->setFocus();
  box_->selectAll();
  // From a task of its own, as the engine writes, while a text box has the
  // focus and holds the very text selected.
  QTimer::singleShot(0, [&] { clipboard->setText(QStringLiteral("メモの本文")); });
  QTest::qWait(50);
  EXPECT_TRUE(clipboard->text().isEmpty()) << clipboard->text().toStdString();

  // While a widget inside the banner handles its own event.
  inBanner_->setFocus();
  inBanner_->selectAll();
  QTest::keyClick(inBanner_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(clipboard->text().isEmpty()) << clipboard->text().toStdString();

  // And the window's own copies still stay afterwards.
  field_->setFocus();
  field_->selectAll();
  QTest::keyClick(field_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("条件の文字"));
}

// --- under X, with the real engine

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::fflush(stderr);
  std::_Exit(2);
}

// The death test's child: a page that selects its own text when the mouse
// passes over it and when it is clicked, beside a text box; PRIMARY is
// first another program's, then the text box's. Exits with 0 when every
// selection of the page left PRIMARY as it was.
[[noreturn]] void PageSelectsWhileOthersHoldPrimary() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) std::_Exit(3);
  const QString other = QStringLiteral("ANOTHER PROGRAM'S SELECTION");
  QProcess xclip;  // holds PRIMARY until it is read or replaced
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("primary")});
  xclip.write(other.toUtf8());
  xclip.closeWriteChannel();
  if (!WaitFor([&] { return PrimaryAsOthersReadIt() == other; }, 10000)) Fail("xclip does not hold PRIMARY");

  auto window = std::make_unique<QWidget>();
  window->resize(600, 300);
  auto* host = new QWidget(window.get());
  host->setGeometry(0, 0, 600, 68);
  auto view = porone::platform::WebEngineViews()(host);
  view->Widget()->setGeometry(0, 0, 600, 68);
  // The window's own box, its text with a no-break space, which PRIMARY
  // must give back as itself.
  const QString memoText = QStringLiteral("メモの\u00A0本文");
  auto* memo = new porone::platform::TMemo(window.get());
  memo->setPlainText(memoText);
  memo->setGeometry(10, 100, 300, 100);
  window->show();
  view->Load(QUrl(QStringLiteral(
      "data:text/html,<body style='margin:0'>"
      "<input id=i value=x style='position:fixed;left:0;top:0;width:600px;height:68px'><script>"
      "const select = text => { i.value = text; i.select(); document.title = text; };"
      "document.onmousemove = () => select('PAGE HOVERED ' + Date.now());"
      "document.onclick = () => select('PAGE CLICKED ' + Date.now());"
      "</script></body>")));
  QWebEngineView* page = nullptr;
  if (!WaitFor([&] {
        page = window->findChild<QWebEngineView*>();
        return page && page->url().scheme() == QStringLiteral("data") && page->focusProxy() &&
               page->title().isEmpty() == false;
      }, 30000)) {
    Fail("the page did not come");
  }
  int step = 0;
  const auto pageSelects = [&](const char* what, const std::function<void()>& give) {
    const QString before = page->title();
    if (!WaitFor([&] { give(); QTest::qWait(100); return page->title() != before && page->title().startsWith(what); }, 10000)) {
      Fail(std::string("the page took no input: ") + what);
    }
    QTest::qWait(300);  // the engine's report of the selection
  };
  const auto hover = [&] { QTest::mouseMove(page->focusProxy(), QPoint(200 + (++step % 50), 34)); };
  const auto click = [&] { QTest::mouseClick(page->focusProxy(), Qt::LeftButton, {}, QPoint(238, 34)); };
  const auto expectPrimary = [&](const QString& expected, const char* after) {
    const QString primary = PrimaryAsOthersReadIt();
    if (primary != expected) {
      Fail(std::string("after ") + after + ", PRIMARY holds \"" + primary.toStdString() + "\", not \"" +
           expected.toStdString() + '"');
    }
  };

  pageSelects("PAGE HOVERED", hover);
  expectPrimary(other, "the mouse passed over the page");
  pageSelects("PAGE CLICKED", click);
  expectPrimary(other, "a click into the page");

  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window.get())) Fail("the window did not become active");
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
  expectPrimary(memoText, "the text box's selection");
  pageSelects("PAGE HOVERED", hover);
  expectPrimary(memoText, "the mouse passed over the page after the text box's selection");
  window.reset();
  std::_Exit(0);
}

TEST(ClipboardGuardXTest, APagesSelectionLeavesAnotherProgramsPrimaryAndATextBoxsAsTheyWere) {
  if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) GTEST_SKIP() << "no xclip here";
  OnOwnXServer x;
  if (!x.Ready()) GTEST_SKIP() << "no Xvfb here, or it did not start";
  EXPECT_EXIT(PageSelectsWhileOthersHoldPrimary(), testing::ExitedWithCode(0), "");
}

}  // namespace
