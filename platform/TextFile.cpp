// A dropped text file read and decoded (TextFile.h).
#include "TextFile.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "TextBox.h"

namespace porone::platform {

namespace {

// An input shorter than the prefix gives false: substr(0, n) stops at the end of the view, so
// nothing beyond it is read.
bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// Whether `bytes` are well-formed UTF-8: no overlong form, no surrogate,
// nothing beyond U+10FFFF.
bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    char32_t c = 0;
    // The lead byte sets the length and gives the top bits of c. C0 and C1 are left out because
    // they could only start overlong forms, so two-byte sequences need no range check later: the
    // smallest, C2 80, is already U+0080.
    if (b >= 0xC2 && b <= 0xDF) length = 2, c = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) length = 3, c = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) length = 4, c = b & 0x07;
    else return false;
    // A sequence cut off by the end of the input is refused here, before the loop reads its
    // continuation bytes.
    if (end - p < length) return false;
    for (int k = 1; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: for E3 81 82, c goes from 0x3 to 0xC1 to 0x3042.
      c = c << 6 | (p[k] & 0x3F);
    }
    // Catches what the byte patterns alone let through: E0 80 80 is well shaped but yields 0,
    // below the 0x800 that three bytes must reach.
    if ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (length == 4 && (c < 0x10000 || c > 0x10FFFF))) {
      return false;
    }
    p += length;
  }
  return true;
}

// UTF-16 after its byte order mark; nullopt for an odd length or a
// surrogate that is no half of a pair.
std::optional<QString> FromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  QString text(static_cast<qsizetype>(bytes.size() / 2), Qt::Uninitialized);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (qsizetype k = 0; k < text.size(); ++k, p += 2) {
    // The bytes 42 30 become 0x3042 in little-endian order and 0x4230 in big-endian.
    text[k] = QChar(static_cast<char16_t>(bigEndian ? p[0] << 8 | p[1] : p[1] << 8 | p[0]));
  }
  for (qsizetype k = 0; k < text.size(); ++k) {
    // A complete pair is stepped over as a whole, so any surrogate that reaches the second branch
    // is alone, including a high one in the last position.
    if (text[k].isHighSurrogate() && k + 1 < text.size() && text[k + 1].isLowSurrogate()) ++k;
    else if (text[k].isSurrogate()) return std::nullopt;
  }
  return text;
}

// `bytes` through ICU's converter `name`, refusing any invalid or
// unmappable sequence rather than replacing it.
std::optional<QString> FromCodePage(std::string_view bytes, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status),
                                                                     &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // ICU's default callback would substitute U+FFFD for bad input and report success. A failure
  // here stays in status, which makes the conversion below return at once, and the check after it
  // catches both.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                      &status);
  // At most one UTF-16 unit a byte in both code pages.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  auto* target = reinterpret_cast<UChar*>(text.data());
  const char* source = bytes.data();
  // The true argument flushes: the input ends here, so a lone lead byte at the end counts as an
  // error instead of being kept for a next call.
  ucnv_toUnicode(converter.get(), &target, target + text.size(), &source,
                 source + bytes.size(), nullptr, true, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The conversion has advanced target past the last unit written; four bytes holding two kanji
  // leave a length of 2.
  text.truncate(target - reinterpret_cast<UChar*>(text.data()));
  return text;
}

// Which of CP932 and EUC-JP ICU's detector ranks higher for `bytes`, among
// its matches that it is somewhat confident of.
std::optional<TextEncoding> DetectJapanese(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status),
                                                                           &ucsdet_close);
  // ICU calls do nothing once status holds a failure, so the single check after detectAll covers
  // opening and setting the text too.
  ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status)) return std::nullopt;
  constexpr int32_t kSomewhatConfident = 10;
  for (int32_t k = 0; k < count; ++k) {
    // ICU lists matches by descending confidence, so the first one below the limit ends the
    // search. Matches with other names are passed over: a Latin one at 40 does not stop EUC-JP at
    // 30 from being chosen.
    if (ucsdet_getConfidence(matches[k], &status) < kSomewhatConfident) break;
    const std::string_view name = ucsdet_getName(matches[k], &status);
    if (name == "Shift_JIS") return TextEncoding::Cp932;
    if (name == "EUC-JP") return TextEncoding::EucJp;
  }
  return std::nullopt;
}

// Text holds no control characters but tab, line feed, vertical tab, form
// feed and carriage return.
bool IsText(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 && !(u >= 0x09 && u <= 0x0D)) return false;
  }
  return true;
}

// The common last step of each decoding path: a missing text means the bytes did not fit the
// encoding, while control characters in a decoded text mean it is no text.
std::variant<DecodedText, NotDecoded> Checked(std::optional<QString> text, TextEncoding encoding) {
  if (!text) return NotDecoded::CannotTell;
  if (!IsText(*text)) return NotDecoded::NotText;
  return DecodedText{std::move(*text), encoding};
}

}  // namespace

std::variant<DecodedText, NotDecoded> DecodeText(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (StartsWith(bytes, "\xEF\xBB\xBF"sv)) {
    bytes.remove_prefix(3);
    // Checked first because fromUtf8 replaces malformed sequences silently. After this mark no
    // other encoding is tried.
    if (!IsUtf8(bytes)) return NotDecoded::CannotTell;
    return Checked(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())),
                   TextEncoding::Utf8);
  }
  if (StartsWith(bytes, "\xFF\xFE"sv) || StartsWith(bytes, "\xFE\xFF"sv)) {
    return Checked(FromUtf16(bytes.substr(2), bytes[0] == '\xFE'), TextEncoding::Utf16);
  }
  // This must follow the byte order marks, since UTF-16 holds a zero byte for every ASCII
  // character.
  if (bytes.find('\0') != std::string_view::npos) return NotDecoded::NotText;
  // An empty file passes here and becomes an empty UTF-8 text.
  if (IsUtf8(bytes)) {
    return Checked(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())),
                   TextEncoding::Utf8);
  }
  const std::optional<TextEncoding> japanese = DetectJapanese(bytes);
  if (!japanese) return NotDecoded::CannotTell;
  return Checked(FromCodePage(bytes, *japanese == TextEncoding::Cp932 ? "windows-31j" : "EUC-JP"),
                 *japanese);
}

QString ReadTextFile(const QString& path, qsizetype held) {
  const QString name = QFileInfo(path).fileName();
  const auto refuse = [&](const char16_t* why) {
    // Both values go in with one arg call, so a file name that itself contains %2 is not filled in
    // by mistake.
    return std::runtime_error(QStringLiteral("「%1」%2").arg(name, QString::fromUtf16(why)).toStdString());
  };
  QFile file(path);
  // Asked before opening, so a directory is never opened; a path that does not exist gets this
  // message too.
  if (!QFileInfo(path).isFile()) throw refuse(u"はテキストファイルではありません");
  if (!file.open(QIODevice::ReadOnly)) throw refuse(u"を開けません");
  try {
    // The bytes, their text, and the box's share: all must fit.
    EnsureRoomForText(file.size(), held + file.size());
  } catch (const std::bad_alloc&) {
    throw refuse(u"は大きすぎて開けません");
  }
  const QByteArray bytes = file.readAll();
  // readAll returns whatever it got before a failure, so only error() tells a partial read from a
  // complete one.
  if (file.error() != QFileDevice::NoError) throw refuse(u"を読めません");
  auto decoded = DecodeText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (auto* text = std::get_if<DecodedText>(&decoded)) return std::move(text->text);
  throw refuse(std::get<NotDecoded>(decoded) == NotDecoded::NotText
                   ? u"はテキストファイルではありません"
                   : u"の文字コードを判別できません");
}

}  // namespace porone::platform
