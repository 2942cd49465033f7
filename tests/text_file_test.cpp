// A text file dropped on a text box: which encoding its bytes are told to
// be, what they decode to, and what is refused; and the drop itself, into
// a box, as one undo step or an error box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <memory>
#include <string>
#include <variant>

#include "TextBox.h"
#include "TextFile.h"
#include "support/message_boxes.h"

using namespace Qt::StringLiterals;

namespace {

using porone::platform::DecodedText;
using porone::platform::DecodeText;
using porone::platform::NotDecoded;
using porone::platform::TextEncoding;

// A few lines as a Japanese text file holds them: kanji, kana, punctuation,
// an ASCII word and a half-width katakana one.
const QString kJapanese =
    u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。\r\n"
    u"何でも薄暗いじめじめした所でニャーニャー泣いていた事だけは記憶している。\r\n"
    u"吾輩はここで始めて人間というものを見た。しかもあとで聞くとそれは書生という"
    u"人間中で一番獰悪な種族であったそうだ。ﾃｽﾄ test\r\n"_s;

// `text` in ICU's code page `name`.
std::string Encoded(const QString& text, const char* name) {
  // ICU calls do nothing once the status holds a failure, so if the open fails the conversion is
  // skipped too, and the one check below covers both.
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(name, &status),
                                                                     &ucnv_close);
  // Four bytes per UTF-16 unit is more than these code pages need: CP932 takes at most two and
  // EUC-JP at most three. A buffer that is too small would make the status a failure.
  std::string bytes(static_cast<std::size_t>(text.size()) * 4, '\0');
  const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(),
                                         static_cast<int32_t>(bytes.size()),
                                         reinterpret_cast<const UChar*>(text.utf16()),
                                         static_cast<int32_t>(text.size()), &status);
  // Not an ASSERT, which needs a function returning void. A character the code page lacks would
  // not fail here, since ICU substitutes it by default, so `text` has to fit the code page.
  EXPECT_TRUE(U_SUCCESS(status)) << name;
  // Cuts off the unused zero bytes, which would otherwise count as NUL bytes and have the text
  // refused as no text.
  bytes.resize(static_cast<std::size_t>(length));
  return bytes;
}

// `text` as UTF-16 bytes behind a byte order mark. Units are written one by one with no check of
// surrogates, which is what lets a case below hold a lone one. あ (U+3042) becomes 30 42 in big
// endian and 42 30 in little endian.
std::string Utf16(const QString& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    // The braces make a string of these two characters; parentheses would mean a count and a fill
    // character.
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  // Which alternative it holds says whether the bytes are accepted or refused. The alternatives
  // stand in the order of DecodeText's result, because the test compares their indexes.
  std::variant<DecodedText, NotDecoded> expected;
};

TEST(DecodeTextTest, TellsTheEncodingsApartAndRefusesWhatItCannotTellOrIsNoText) {
  const QString emoji = u"絵文字 😀 と 𠮟る\n"_s;
  // Literals are split after some hex escapes because a following letter such as e would be read
  // as another hex digit. The bytes with NULs in them are given a length, as a plain literal would
  // end at the first NUL. A byte order mark is never part of the expected text.
  const DecodeCase cases[] = {
      {"UTF-8", kJapanese.toStdString(), DecodedText{kJapanese, TextEncoding::Utf8}},
      {"UTF-8 with its byte order mark", "\xEF\xBB\xBF" + kJapanese.toStdString(),
       DecodedText{kJapanese, TextEncoding::Utf8}},
      {"UTF-8 beyond the BMP", emoji.toStdString(), DecodedText{emoji, TextEncoding::Utf8}},
      {"ASCII is UTF-8", "plain text\n", DecodedText{u"plain text\n"_s, TextEncoding::Utf8}},
      {"empty is UTF-8", "", DecodedText{QString(), TextEncoding::Utf8}},
      {"UTF-16 LE", Utf16(kJapanese + emoji, false), DecodedText{kJapanese + emoji, TextEncoding::Utf16}},
      {"UTF-16 BE", Utf16(kJapanese + emoji, true), DecodedText{kJapanese + emoji, TextEncoding::Utf16}},
      {"CP932", Encoded(kJapanese, "windows-31j"), DecodedText{kJapanese, TextEncoding::Cp932}},
      {"EUC-JP", Encoded(kJapanese, "EUC-JP"), DecodedText{kJapanese, TextEncoding::EucJp}},
      {"UTF-16 of an odd length", Utf16(kJapanese, false) + "x", NotDecoded::CannotTell},
      {"UTF-16 with a lone surrogate", Utf16(u"a"_s + QChar(0xD800) + u"b"_s, false),
       NotDecoded::CannotTell},
      {"a byte order mark of UTF-8 before invalid bytes", "\xEF\xBB\xBF\x82\xA0\xFF",
       NotDecoded::CannotTell},
      {"ISO-8859-1, no Japanese at all", "caf\xE9 cr\xE8me br\xFBl\xE9" "e, na\xEFve fa\xE7" "ade\n",
       NotDecoded::CannotTell},
      {"a NUL byte", std::string("ELF\0\1\2\3binary", 14), NotDecoded::NotText},
      {"control characters in valid UTF-8", "\x01\x02\x03\x04text\x7F", NotDecoded::NotText},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = DecodeText(c.bytes);
    // Must come before the std::get calls, which throw when the variant holds the other
    // alternative.
    ASSERT_EQ(decoded.index(), c.expected.index());
    if (const auto* expected = std::get_if<DecodedText>(&c.expected)) {
      const auto& got = std::get<DecodedText>(decoded);
      EXPECT_EQ(got.encoding, expected->encoding);
      EXPECT_EQ(got.text, expected->text);
    } else {
      EXPECT_EQ(std::get<NotDecoded>(decoded), std::get<NotDecoded>(c.expected));
    }
  }
}

// Validity alone cannot tell EUC-JP from CP932: this EUC-JP text is valid
// CP932 byte by byte (as half-width katakana and other kanji), and must
// still be read as EUC-JP.
TEST(DecodeTextTest, AnEucJpTextThatIsAlsoValidCp932IsEucJp) {
  // In EUC-JP か is A4 AB; CP932 reads the same two bytes as the half-width ､ and ｫ.
  const QString kana = u"かなとカタカナのみのぶんしょうです。さくらさくら、やよいのそらは。\n"_s.repeated(3);
  const std::string euc = Encoded(kana, "EUC-JP");
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> cp932(ucnv_open("windows-31j", &status),
                                                                 &ucnv_close);
  // By default ICU replaces invalid bytes and reports success. Stopping at them instead is what
  // makes the check below prove that the bytes are valid CP932.
  ucnv_setToUCallBack(cp932.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // One unit per byte is enough, as a CP932 character takes one or two bytes and gives one unit. A
  // result that fills the buffer exactly only sets a warning, which still counts as success.
  std::u16string asCp932(euc.size(), u'\0');
  ucnv_toUChars(cp932.get(), asCp932.data(), static_cast<int32_t>(asCp932.size()), euc.data(),
                static_cast<int32_t>(euc.size()), &status);
  ASSERT_TRUE(U_SUCCESS(status)) << "the fixture is not valid CP932";
  const auto decoded = DecodeText(euc);
  ASSERT_TRUE(std::holds_alternative<DecodedText>(decoded));
  EXPECT_EQ(std::get<DecodedText>(decoded).encoding, TextEncoding::EucJp);
  EXPECT_EQ(std::get<DecodedText>(decoded).text, kana);
}

class DropTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    box.setPlainText(u"前後"_s);
    box.resize(400, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Empties the record of shown boxes, so that the counts in the tests cover their own drops
    // only.
    porone::test::TakeShownBoxes();
  }

  // Writes `bytes` to `name` in the temporary folder and returns its path. An existing file of
  // that name is overwritten. `file` closes as the function returns, so the contents are complete
  // before a drop reads them.
  QString File(const QString& name, const std::string& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
  }

  // Drops `data` on the box, after its first character.
  void Drop(const QMimeData& data) {
    // The caret's rectangle before 前, in the viewport's coordinates, which the events sent to the
    // viewport use as well. Adding the width of 前 gives the point between the two characters.
    const QRect first = box.cursorRect(QTextCursor(box.document()->findBlockByNumber(0)));
    const QPoint at(first.right() + box.fontMetrics().horizontalAdvance(u"前"_s), first.center().y());
    // As a drag arrives: it enters, and the box accepts it, before the drop.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box.viewport(), &enter);
    // A failure here leaves only Drop, not the test that called it.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(box.viewport(), &drop);
    QCoreApplication::processEvents();
  }

  void DropFiles(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // A box that took the text in preference to the URLs would insert the paths, and the tests
    // would see them.
    data.setText(paths.join(u'\n'));  // as file managers give it too
    Drop(data);
  }

  QTemporaryDir folder;
  porone::platform::TMemo box;
};

TEST_F(DropTest, ADroppedFileGoesInAtTheDropAsOneUndoStep) {
  DropFiles({File(u"memo.txt"_s, Encoded(kJapanese, "windows-31j"))});
  // The box gives its line breaks back as \n, so the file's \r\n is folded before comparing. The
  // copy is needed because replace() changes the string in place.
  EXPECT_EQ(box.toPlainText(), u"前"_s + QString(kJapanese).replace(u"\r\n"_s, u"\n"_s) + u"後"_s);
  EXPECT_THAT(porone::test::TakeShownBoxes(), testing::IsEmpty());
  // A single undo has to restore the starting text; an insertion made in several steps would leave
  // part of the file behind.
  box.undo();
  EXPECT_EQ(box.toPlainText(), u"前後"_s);
}

TEST_F(DropTest, DroppedTextGoesInAsText) {
  QMimeData data;
  data.setText(u"文字"_s);
  Drop(data);
  EXPECT_EQ(box.toPlainText(), u"前文字後"_s);
}

struct RefusedCase {
  const char* name;
  std::string bytes;
  QString message;
};

TEST_F(DropTest, AFileThatIsNoTextOrCannotBeToldIsRefusedWithTheErrorBox) {
  const RefusedCase cases[] = {
      {"not text", std::string("\x7F" "ELF\0\0\0\1", 8), u"「file」はテキストファイルではありません."_s},
      {"cannot tell", "caf\xE9 cr\xE8me br\xFBl\xE9" "e\n", u"「file」の文字コードを判別できません."_s},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the name, since the expected messages quote it without its folder.
    DropFiles({File(u"file"_s, c.bytes)});
    const auto boxes = porone::test::TakeShownBoxes();
    // Guards boxes[0] below against an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.message);
    EXPECT_EQ(box.toPlainText(), u"前後"_s);
  }
  DropFiles({folder.path()});
  EXPECT_EQ(porone::test::TakeShownBoxes().size(), 1u) << "a folder";
  // Either file alone would be accepted as ASCII, so it is their number that is refused, with one
  // box for the pair.
  DropFiles({File(u"a.txt"_s, "a"), File(u"b.txt"_s, "b")});
  EXPECT_EQ(porone::test::TakeShownBoxes().size(), 1u) << "two files";
  // The box is the same through all the drops, so text let in by either of the last two would
  // still show here.
  EXPECT_EQ(box.toPlainText(), u"前後"_s);
}

}  // namespace
