// The advertisement banner frame at the top of the main window.
#pragma once

#include <QFrame>

// Placeholder until the banner arrives: an empty strip of the banner's height.
class Tkoukoku : public QFrame {
  Q_OBJECT

 public:
  explicit Tkoukoku(QWidget* parent = nullptr);
};
