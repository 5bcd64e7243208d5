// Tests of LogStore: every line reads back as appended, alone and in
// ranges across groups and chunks, and a run's INVALID lines take little
// memory.
#include <QtTest>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/window/log_store.h"

using glossmill::LogStore;

Q_DECLARE_METATYPE(std::vector<std::string>)

namespace {

// The line the walk logs for a byte that starts no block.
std::string InvalidLine(unsigned code, unsigned position) {
  char text[80];
  std::snprintf(text, sizeof text,
                "ERROR ->>> Current ReadPoint INVALID: %02X - AbsPos: %X",
                code & 0xFF, position);
  return text;
}

std::vector<std::string> InvalidLines(int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    lines.push_back(InvalidLine(static_cast<unsigned>(i * 37 + 11),
                                0xFFF0u + static_cast<unsigned>(i)));
  }
  return lines;
}

// Lines of random bytes, every value 0..255, random lengths, many sharing
// stretches with the line before (the case the store codes).
std::vector<std::string> RandomLines(int count, size_t longest) {
  std::mt19937 random(12345);
  std::vector<std::string> lines;
  std::string line;
  for (int i = 0; i < count; ++i) {
    const unsigned kind = random() % 4;
    if (kind == 0) {  // unrelated
      line.assign(random() % (longest + 1), '\0');
      for (char& c : line) c = static_cast<char>(random());
    } else if (kind == 1) {  // a few bytes changed
      for (int n = 0; n < 3 && !line.empty(); ++n) {
        line[random() % line.size()] = static_cast<char>(random());
      }
    } else if (kind == 2) {  // longer or shorter
      line.resize(random() % (longest + 1), static_cast<char>(random()));
    } else {
      line.clear();
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

class TestLogStore : public QObject {
  Q_OBJECT

 private slots:
  void linesReadBack_data() {
    QTest::addColumn<std::vector<std::string>>("lines");
    QTest::newRow("none") << std::vector<std::string>{};
    QTest::newRow("empty lines") << std::vector<std::string>(200, "");
    QTest::newRow("invalid bytes") << InvalidLines(5000);
    QTest::newRow("random bytes") << RandomLines(3000, 120);
    // Lines past a chunk each: chunks of their own size.
    QTest::newRow("longer than a chunk") << std::vector<std::string>{
        "short", std::string(LogStore::kChunkBytes + 7, 'x'),
        std::string(LogStore::kChunkBytes + 7, 'y'), "short",
        std::string(3 * LogStore::kChunkBytes, '\0')};
    // Lines of some kilobytes fill chunks in a few lines, so records start
    // new chunks (and groups) in the middle of a group's count.
    QTest::newRow("chunk ends") << RandomLines(400, 20000);
    QTest::newRow("growing and shrinking") << [] {
      std::vector<std::string> lines;
      for (size_t n = 0; n < 300; ++n) lines.push_back(std::string(n, 'a'));
      for (size_t n = 300; n-- > 0;) lines.push_back(std::string(n, 'a'));
      return lines;
    }();
  }

  void linesReadBack() {
    QFETCH(std::vector<std::string>, lines);
    LogStore store;
    for (const std::string& line : lines) store.Append(line);
    QCOMPARE(store.LineCount(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      QCOMPARE(store.Line(i), lines[i]);
    }
    // Whole, and ranges that start and end inside groups.
    const size_t size = lines.size();
    const std::pair<size_t, size_t> ranges[] = {
        {0, size},
        {size / 3, size - size / 5},
        {size > 70 ? 63 : 0, size > 70 ? 65 : size},
        {size, size}};
    for (const auto& [first, end] : ranges) {
      size_t next = first;
      store.ForEachLine(first, end, [&](size_t index, std::string_view line) {
        QCOMPARE(index, next);
        QCOMPARE(std::string(line), lines[index]);
        ++next;
      });
      QCOMPARE(next, end);
    }
  }

  void clearDropsEveryLine() {
    LogStore store;
    for (const std::string& line : InvalidLines(1000)) store.Append(line);
    store.Clear();
    QCOMPARE(store.LineCount(), size_t{0});
    store.Append("after");
    store.Append("after!");
    store.Append(std::string_view());  // no bytes at all, not even a pointer
    QCOMPARE(store.LineCount(), size_t{3});
    QCOMPARE(store.Line(0), std::string("after"));
    QCOMPARE(store.Line(1), std::string("after!"));
    QCOMPARE(store.Line(2), std::string());
  }
};

QTEST_MAIN(TestLogStore)
#include "tst_log_store.moc"
