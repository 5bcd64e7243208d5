#include "app/window/log_text.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

namespace glossmill {
namespace {

bool HasNonAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
  });
}

bool IsStandIn(char16_t c) {
  return c == kLogCarriageReturn || c == kLogLineFeed;
}

// Appends `bytes` decoded from UTF-8 to `text` when LogLineKindOf(bytes) is
// kUtf8 and returns true; else leaves `text` as it was and returns false.
bool AppendUtf8Text(QString& text, std::string_view bytes) {
  if (!HasNonAscii(bytes)) return false;
  // Stateless: a sequence cut short at the end is an error, not a start
  // kept for more. ConvertInitialBom: a byte order mark is a character of
  // the line, so the line's bytes come back whole.
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless |
                             QStringDecoder::Flag::ConvertInitialBom);
  const qsizetype start = text.size();
  text += decoder.decode(
      QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  const auto decoded = QStringView(text).mid(start);
  if (decoder.hasError() ||
      std::any_of(decoded.begin(), decoded.end(),
                  [](QChar c) { return IsStandIn(c.unicode()); })) {
    text.truncate(start);
    return false;
  }
  return true;
}

char CharToByte(char16_t c) {
  if (c == kLogCarriageReturn) return '\r';
  if (c == kLogLineFeed) return '\n';
  // Latin-1 maps 1:1; anything else was typed by the user and cannot be
  // told as one byte.
  return c <= 0xFF ? static_cast<char>(c) : '?';
}

}  // namespace

LogLineKind LogLineKindOf(std::string_view line) {
  QString text;
  return AppendUtf8Text(text, line) ? LogLineKind::kUtf8 : LogLineKind::kBytes;
}

QString BytesToText(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(),
                             static_cast<qsizetype>(bytes.size()));
}

QString BytesToShownText(std::string_view bytes) {
  QString text;
  if (AppendUtf8Text(text, bytes)) return text;
  return BytesToText(bytes);
}

QString LogLineToText(std::string_view line) {
  QString text;
  AppendLogLineText(text, line);
  return text;
}

void AppendLogLineText(QString& text, std::string_view line) {
  const qsizetype start = text.size();
  if (AppendUtf8Text(text, line)) {
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = start; i < text.size(); ++i) {
      if (out[i] == u'\r') out[i] = kLogCarriageReturn;
      if (out[i] == u'\n') out[i] = kLogLineFeed;
    }
    return;
  }
  text.resize(start + static_cast<qsizetype>(line.size()));
  char16_t* out = reinterpret_cast<char16_t*>(text.data()) + start;
  for (const char byte : line) {
    const char16_t c = static_cast<unsigned char>(byte);
    *out++ = c == u'\r' ? kLogCarriageReturn : c == u'\n' ? kLogLineFeed : c;
  }
}

void AppendLogLineBytes(std::string& bytes, QStringView line,
                        LogLineKind kind) {
  if (kind == LogLineKind::kUtf8) {
    QStringEncoder encoder(QStringEncoder::Utf8,
                           QStringEncoder::Flag::Stateless);
    QString text = line.toString();
    for (QChar& c : text) {
      if (c == QChar(kLogCarriageReturn)) c = u'\r';
      if (c == QChar(kLogLineFeed)) c = u'\n';
    }
    const QByteArray utf8 = encoder.encode(text);
    bytes.append(utf8.constData(), static_cast<size_t>(utf8.size()));
    return;
  }
  const size_t start = bytes.size();
  bytes.resize(start + static_cast<size_t>(line.size()));
  char* out = bytes.data() + start;
  for (const QChar c : line) *out++ = CharToByte(c.unicode());
}

}  // namespace glossmill
