// A text file dropped on a text box: its bytes told apart as UTF-8, UTF-16
// with a byte order mark, CP932 or EUC-JP, and decoded without loss, or
// refused.
#pragma once

#include <QString>
#include <string_view>
#include <variant>

namespace porone::platform {

enum class TextEncoding { Utf8, Utf16, Cp932, EucJp };

struct DecodedText {
  QString text;
  TextEncoding encoding;
};

enum class NotDecoded {
  NotText,    // NUL bytes or control characters that no text holds
  CannotTell  // none of the encodings fits, or ICU cannot tell them apart
};

// What `bytes`, the whole content of a file, are as text. A byte order
// mark decides (UTF-8, UTF-16 LE or BE); otherwise bytes that are valid
// UTF-8 are UTF-8; otherwise ICU's charset detector chooses between CP932
// and EUC-JP (many EUC-JP texts are valid CP932 too, byte by byte), and the
// one it chooses must decode without a single invalid sequence.
std::variant<DecodedText, NotDecoded> DecodeText(std::string_view bytes);

// The text of the file at `path` for a text box that holds `held` UTF-16
// units now. Throws std::runtime_error, with a message for the error box,
// for a file that cannot be read, is not text, cannot be told, or is larger
// than the memory left for the box.
QString ReadTextFile(const QString& path, qsizetype held);

}  // namespace porone::platform
