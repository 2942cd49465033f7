#include "koukoku2.h"

Tkoukoku::Tkoukoku(QWidget* parent) : QFrame(parent) {
  setFixedHeight(68);
}
