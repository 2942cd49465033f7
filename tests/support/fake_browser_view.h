// A browser engine of the tests' own for the browser component: it records
// the loads it is asked for, and a document completes when the test says.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "WebBrowser.h"

namespace porone::test {

// Records what it is asked to load; a document completes when the test
// calls Complete or Fail.
class FakeView final : public porone::platform::BrowserView {
 public:
  ~FakeView() override {
    // As the real engine does: a read still pending gets no text when the
    // page goes away.
    if (pendingRead_) std::exchange(pendingRead_, {})(std::nullopt);
  }

  QWidget* Widget() override { return widget; }
  void Load(const QUrl& url) override { loads.push_back(url); }
  void ReadText(std::function<void(std::optional<QString>)> done) override {
    pendingRead_ = std::move(done);
  }

  // The load ends well and the document's text is `text` (nothing: it
  // cannot be read).
  void Complete(std::optional<QString> text) {
    LoadFinished(true);
    ASSERT_TRUE(pendingRead_) << "the component did not ask for the text";
    std::exchange(pendingRead_, {})(std::move(text));
  }
  void Fail() { LoadFinished(false); }
  // The load ends well; the text is read later, by ReadPending.
  void FinishWithoutText() { LoadFinished(true); }
  bool HasPendingRead() const { return static_cast<bool>(pendingRead_); }
  void ReadPending(QString text) { std::exchange(pendingRead_, {})(std::move(text)); }

  std::vector<QUrl> loads;
  QWidget* widget = nullptr;  // what shows the pages, if the test gives one

 private:
  std::function<void(std::optional<QString>)> pendingRead_;
};

}  // namespace porone::test
