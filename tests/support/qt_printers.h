// Readable GoogleTest output for Qt values.
#pragma once

#include <QString>
#include <QUrl>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// An address, cut to its first 200 characters (a page's may be long).
inline void PrintTo(const QUrl& url, std::ostream* os) {
  *os << url.toString().left(200).toStdString();
}
