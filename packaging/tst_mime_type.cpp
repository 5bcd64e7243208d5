// Tests of the BGL file type as a desktop sees it: the shared-mime-info
// file, compiled by update-mime-database into a database of its own, and
// read back through the toolkit's MIME database by name and by content.
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QProcess>
#include <QtTest>
#include <memory>

#include "testing/glossary_builder.h"

namespace gt = glossmill::testing;

class TestMimeType : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<gt::TempDir> data_;   // holds mime/
  std::unique_ptr<gt::TempDir> files_;  // the files looked at

 private slots:
  // Runs once before any row. It copies the installed MIME XML into a private mime/packages folder
  // and runs update-mime-database on that folder. The test stops if the tool cannot start or exits
  // with an error, and it prints the tool's standard error.
  void initTestCase() {
    data_ = std::make_unique<gt::TempDir>();
    files_ = std::make_unique<gt::TempDir>();
    const QString packages =
        QString::fromStdString(data_->File("mime/packages"));
    QVERIFY(QDir().mkpath(packages));
    QVERIFY(QFile::copy(QStringLiteral(GLOSSMILL_MIME_XML),
                        packages + "/glossmill.xml"));
    QProcess update;
    update.start("update-mime-database",
                 {QString::fromStdString(data_->File("mime"))});
    // -1 waits with no timeout.
    QVERIFY(update.waitForFinished(-1));
    QCOMPARE(update.exitStatus(), QProcess::NormalExit);
    QVERIFY2(update.exitCode() == 0, update.readAllStandardError().constData());
    // Only this database: read when the MIME database is first used.
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString(data_->path()));
    // This path is only named and never created, so no user-level database can add or override
    // types.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data_->File("none")));
  }

  // Each row gives a file name, its bytes and whether the type must be application/x-bgl. A .bgl
  // suffix in any case matches even with one byte of content. Without a suffix, only the two
  // signature versions match. Another suffix with BGL bytes still matches by content.
  void byNameAndByContent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("bgl");
    // The length is passed because the literals contain NUL bytes.
    const QByteArray version1("\x12\x34\x00\x01\x00\x40", 6);
    const QByteArray version2("\x12\x34\x00\x02\x00\x40", 6);
    const QByteArray other("\x12\x34\x00\x03\x00\x40", 6);
    QTest::newRow("lower-case name") << "words.bgl" << QByteArray("x") << true;
    QTest::newRow("upper-case name") << "WORDS.BGL" << QByteArray("x") << true;
    QTest::newRow("mixed-case name") << "words.Bgl" << QByteArray("x") << true;
    QTest::newRow("no suffix, first version")
        << "glossary" << version1 + QByteArray(64, 'a') << true;
    QTest::newRow("no suffix, second version")
        << "glossary" << version2 + QByteArray(64, 'a') << true;
    QTest::newRow("no suffix, other bytes")
        << "glossary" << other + QByteArray(64, 'a') << false;
    QTest::newRow("other suffix, BGL bytes")
        << "glossary.dat" << version1 + QByteArray(64, 'a') << true;
    QTest::newRow("a real glossary's start")
        << "glossary"
        << QByteArray::fromStdString(
               gt::BglFileWithBlocks(std::string("\x01\x05hello", 7)))
        << true;
  }

  void byNameAndByContent() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, bgl);
    // Rows share names such as "glossary", so each row overwrites the previous file of that name.
    const std::string path = files_->File(name.toStdString());
    gt::WriteFile(path, bytes.toStdString());
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    QCOMPARE(type.name() == "application/x-bgl", bgl);
    // The comment comes from the copied XML, so it is checked only where the type matched.
    if (bgl) QCOMPARE(type.comment(), QString("BGL glossary"));
  }
};

QTEST_GUILESS_MAIN(TestMimeType)
#include "tst_mime_type.moc"
