// The window's font (FormFont.h).
#include "FormFont.h"

#include <QFontDatabase>
#include <QStringList>
#include <algorithm>

namespace porone::window {

QFont FormFont(int pixelHeight) {
  // The window's own face first, then proportional Japanese sans-serif faces of
  // the same character height, as Linux systems ship them.
  static const QStringList faces = {
      QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"),
      QStringLiteral("IPAPGothic"),      QStringLiteral("VL PGothic"),
      QStringLiteral("TakaoPGothic"),    QStringLiteral("Noto Sans CJK JP"),
      QStringLiteral("Source Han Sans JP"),
  };
  QFont font;
  // One face, chosen here: a list of faces would not survive the style
  // sheets some components carry, which keep only a font's first family.
  const QStringList installed = QFontDatabase::families();
  const auto face = std::find_if(faces.begin(), faces.end(),
                                 [&](const QString& f) { return installed.contains(f); });
  if (face != faces.end()) font.setFamily(*face);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelHeight);
  return font;
}

}  // namespace porone::window
