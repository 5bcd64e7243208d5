// Tests of the window: its layout and start states, its UnpackView
// operations, and whole runs started from "Open BGL" with the file dialog
// and message boxes answered by the test.
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/unpack_run.h"
#include "app/window/form30.h"
#include "app/window/log_memo.h"
#include "app/window/log_text.h"
#include "app/window/window_command.h"
#include "app/window/window_font.h"
#include "base/text_output.h"
#include "testing/glossary_builder.h"
#include "testing/step_pacer.h"
#include "testing/unpack/fake_view.h"

using glossmill::BytesToText;
using glossmill::FakeView;
using glossmill::Label;
using glossmill::Option;
using glossmill::TForm30;
namespace gt = glossmill::testing;

Q_DECLARE_METATYPE(std::string)

namespace {

using BoxKind = TForm30::BoxKind;
using Box = std::pair<BoxKind, std::string>;

constexpr uint8_t kEntryCode = 0x01;

// Four entries walked, then the block that ends the stream.
std::string FruitBlocks() {
  return gt::Block(kEntryCode,
                   gt::EntryPayload("apple$1$", "a fruit", {"pomme"})) +
         gt::Block(kEntryCode,
                   gt::EntryPayload("pear", "another fruit", {"poire"})) +
         gt::Block(kEntryCode,
                   gt::EntryPayload("plum", "a stone fruit", {"prune"})) +
         gt::Block(kEntryCode,
                   gt::EntryPayload("fig", "a soft fruit", {"figue"})) +
         gt::Block(kEntryCode, gt::EntryPayload("end", "end"));
}

// The lines of a dictionary text, without their CR LF.
std::vector<std::string> TextLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t end; (end = bytes.find("\r\n", begin)) != std::string::npos;
       begin = end + 2) {
    lines.push_back(bytes.substr(begin, end - begin));
  }
  return lines;
}

std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// Runs a function once in every event pump: a queued call that queues
// itself again each time it runs (a pump delivers the events posted before
// it, not those posted meanwhile).
class EachPump {
 public:
  explicit EachPump(std::function<void()> function)
      : function_(std::move(function)) {
    Post();
  }

 private:
  void Post() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
          function_();
          Post();
        },
        Qt::QueuedConnection);
  }

  std::function<void()> function_;
  QObject context_;  // destroyed first, dropping the call still queued
};

}  // namespace

class TestForm30 : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TForm30> form_;
  std::unique_ptr<gt::TempDir> dir_;
  std::vector<Box> boxes_;
  int picks_ = 0;
  // The time the window reads after UseTestClock, in milliseconds: it
  // moves only when the test moves it.
  qint64 now_ = 0;

  // Replaces the test's window by one that reads the time from now_.
  void UseTestClock() {
    form_ = std::make_unique<TForm30>(nullptr, [this] { return now_; });
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Answers every pick with `path` (nothing: cancelled).
  void AnswerPicks(std::optional<std::string> path) {
    form_->SetPickFileHook([this, path] {
      ++picks_;
      return path;
    });
  }

  // Writes `bgl` as `name` in the test's folder; returns its path.
  std::string WriteGlossary(const std::string& name, const std::string& bgl) {
    const std::string path = dir_->File(name);
    gt::WriteFile(path, bgl);
    return path;
  }

  // Runs from a click on "Open BGL" with the dialog answered by `path`.
  void ClickOpenBgl(const std::string& path) {
    AnswerPicks(path);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
  }

  // The same run driven by the test double, on a copy of the input with
  // the same file name in a folder of its own: what the window must match.
  struct Reference {
    std::unique_ptr<gt::TempDir> dir;
    FakeView view;
    std::string input;
  };
  std::unique_ptr<Reference> ReferenceRun(const std::string& name,
                                          const std::string& bgl) {
    auto reference = std::make_unique<Reference>();
    reference->dir = std::make_unique<gt::TempDir>();
    reference->input = reference->dir->File(name);
    gt::WriteFile(reference->input, bgl);
    reference->view.pick = reference->input;
    glossmill::UnpackRun run(reference->view);
    glossmill::PerformUnpackRun(run);
    return reference;
  }

  QLabel* LabelWidget(Label label) {
    QLabel* labels[] = {form_->Label1, form_->Label2, form_->Label3,
                        form_->Label4};
    return labels[static_cast<int>(label)];
  }

 private slots:
  void initTestCase() {
    // Closing a test's window must not end the test program.
    QApplication::setQuitOnLastWindowClosed(false);
  }

  void init() {
    dir_ = std::make_unique<gt::TempDir>();
    boxes_.clear();
    picks_ = 0;
    form_ = std::make_unique<TForm30>();
    form_->SetMessageBoxHook([this](BoxKind kind, const std::string& text) {
      boxes_.emplace_back(kind, text);
    });
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    form_.reset();
    dir_.reset();
  }

  // ---- Layout and start states ----

  void windowStartsAsLaidOut() {
    QCOMPARE(form_->objectName(), QString("Form30"));
    QCOMPARE(form_->windowTitle(), QString("Glossmill v1.2"));
    QCOMPARE(form_->size(), QSize(700, 314));
    QVERIFY(form_->isWindow());
    QVERIFY(form_->layout() == nullptr);
    QVERIFY(!form_->RunGoing());
    QVERIFY(form_->Button1->isEnabled());
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Button1")
        << "Button1" << QRect(24, 31, 113, 25) << "Open BGL";
    QTest::newRow("Memo1") << "Memo1" << QRect(240, 8, 441, 201) << "";
    QTest::newRow("ProgressBar1")
        << "ProgressBar1" << QRect(24, 227, 657, 17) << "";
    QTest::newRow("CheckBoxExtraTermOutsideDefinition")
        << "CheckBoxExtraTermOutsideDefinition" << QRect(24, 124, 185, 17)
        << "Extra Term - Outside Definition";
    QTest::newRow("CheckBoxExtraTermInsideDefinition")
        << "CheckBoxExtraTermInsideDefinition" << QRect(24, 101, 185, 17)
        << "Extra Term - Inside Definition";
    QTest::newRow("CheckBoxSaveZip")
        << "CheckBoxSaveZip" << QRect(216, 276, 185, 17)
        << "Save Unziped BGL to file DAT";
    QTest::newRow("CheckBoxCreateLog")
        << "CheckBoxCreateLog" << QRect(216, 253, 97, 17) << "Create file LOG";
    QTest::newRow("CheckBoxRemoveDollarFromTerm")
        << "CheckBoxRemoveDollarFromTerm" << QRect(24, 78, 161, 17)
        << "Remove $xxxxx$ from Term";
    QTest::newRow("CheckBoxSaveAttachedFiles")
        << "CheckBoxSaveAttachedFiles" << QRect(24, 147, 129, 17)
        << "Save attached files";
  }

  void controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QWidget* control = form_->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->parentWidget(), form_.get());
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->font(), form_->font());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
      QCOMPARE(button->text(), caption);
    }
  }

  void optionStartStates_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("option");
    QTest::addColumn<bool>("on");
    QTest::newRow("outside")
        << "CheckBoxExtraTermOutsideDefinition"
        << int(Option::CheckBoxExtraTermOutsideDefinition) << true;
    QTest::newRow("inside")
        << "CheckBoxExtraTermInsideDefinition"
        << int(Option::CheckBoxExtraTermInsideDefinition) << false;
    QTest::newRow("save zip")
        << "CheckBoxSaveZip" << int(Option::CheckBoxSaveZip) << false;
    QTest::newRow("create log")
        << "CheckBoxCreateLog" << int(Option::CheckBoxCreateLog) << false;
    QTest::newRow("remove dollar")
        << "CheckBoxRemoveDollarFromTerm"
        << int(Option::CheckBoxRemoveDollarFromTerm) << true;
    QTest::newRow("attached files")
        << "CheckBoxSaveAttachedFiles" << int(Option::CheckBoxSaveAttachedFiles)
        << true;
  }

  // Each box starts as laid out, and IsOptionOn reads the box as it is now.
  void optionStartStates() {
    QFETCH(QString, name);
    QFETCH(int, option);
    QFETCH(bool, on);
    auto* box = form_->findChild<QCheckBox*>(name);
    QVERIFY(box != nullptr);
    QCOMPARE(box->isChecked(), on);
    QCOMPARE(form_->IsOptionOn(Option(option)), on);
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(box->isChecked(), !on);
    QCOMPARE(form_->IsOptionOn(Option(option)), !on);
  }

  void labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label1")
        << "Label1" << QPoint(24, 260) << "Find definition:";
    QTest::newRow("Label2")
        << "Label2" << QPoint(24, 280) << "Find attached files: ";
    QTest::newRow("Label3")
        << "Label3" << QPoint(504, 260) << "File Size Total:";
    QTest::newRow("Label4")
        << "Label4" << QPoint(504, 280) << "File Current Position";
  }

  // Labels start with their captions, sized to them, and grow to the right
  // from the same place as longer texts come in.
  void labels() {
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QFETCH(QString, caption);
    auto* label = form_->findChild<QLabel*>(name);
    QVERIFY(label != nullptr);
    QCOMPARE(label->text(), caption);
    QCOMPARE(label->pos(), place);
    QCOMPARE(label->width(), label->sizeHint().width());
    QVERIFY(label->height() >= 13);
    const int start_width = label->width();

    const Label which = Label(name.back().digitValue() - 1);
    QCOMPARE(form_->LabelText(which), Bytes(caption));
    const std::string longer = Bytes(caption) + " 1234567";
    form_->SetLabelText(which, longer);
    form_->ShowPendingUpdates();
    QCOMPARE(Bytes(label->text()), longer);
    QCOMPARE(label->pos(), place);
    QCOMPARE(label->width(), label->sizeHint().width());
    QVERIFY(label->width() > start_width);
  }

  void logAndProgressStartEmpty() {
    glossmill::LogMemo* memo = form_->Memo1;
    QVERIFY(memo->toPlainText().isEmpty());
    QVERIFY(form_->LogLines().empty());
    // Editable: it takes typed text.
    QVERIFY(
        static_cast<QWidget*>(memo)->inputMethodQuery(Qt::ImEnabled).toBool());
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    QProgressBar* bar = form_->ProgressBar1;
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->orientation(), Qt::Horizontal);
    QCOMPARE(form_->ProgressMax(), 100);
    QCOMPARE(form_->ProgressPosition(), 0);

    // No wrapping: a line far wider than the log stays one line, shown
    // through the horizontal scroll bar.
    const std::string wide(400, 'w');
    form_->AddLogLine(wide);
    form_->ShowPendingUpdates();
    QCOMPARE(memo->toPlainText(), QString::fromStdString(wide + "\n"));
    memo->moveCursor(QTextCursor::Start);
    QTRY_VERIFY(memo->horizontalScrollBar()->maximum() > 0);
    // No length limit: the first of many lines is kept.
    for (int i = 0; i < 100000; ++i) form_->AddLogLine("line");
    QCOMPARE(form_->LogLines().size(), size_t{100001});
    QCOMPARE(form_->LogLines().front(), wide);
  }

  // Tab walks the controls in their tab order; the progress bar takes no
  // focus, and Tab in the log moves on rather than being typed.
  void tabOrder() {
    const QStringList expected = {
        "Button1",
        "Memo1",
        "CheckBoxExtraTermOutsideDefinition",
        "CheckBoxExtraTermInsideDefinition",
        "CheckBoxSaveZip",
        "CheckBoxCreateLog",
        "CheckBoxRemoveDollarFromTerm",
        "CheckBoxSaveAttachedFiles",
    };
    QStringList chain;
    QWidget* widget = form_->Button1;
    do {
      if (widget->parentWidget() == form_.get() &&
          (widget->focusPolicy() & Qt::TabFocus)) {
        chain << widget->objectName();
      }
      widget = widget->nextInFocusChain();
    } while (widget != form_->Button1);
    QCOMPARE(chain, expected);
    QVERIFY(form_->Memo1->tabChangesFocus());
    QCOMPARE(form_->ProgressBar1->focusPolicy(), Qt::NoFocus);
  }

  void resizingMovesNothing_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("larger") << QSize(1000, 600);
    QTest::newRow("smaller") << QSize(320, 160);
  }

  void resizingMovesNothing() {
    QFETCH(QSize, size);
    QMap<QString, QRect> before;
    for (QWidget* child :
         form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      before[child->objectName()] = child->geometry();
    }
    form_->resize(size);
    QCoreApplication::processEvents();
    QCOMPARE(form_->size(), size);
    for (QWidget* child :
         form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      QCOMPARE(child->geometry(), before.value(child->objectName()));
    }
  }

  // ---- Font ----

  void windowFontIsTahoma() {
    if (!QFile::exists(glossmill::kBundledTahomaFile) &&
        !QFontDatabase::families().contains("Tahoma")) {
      QSKIP("no Tahoma on this system; the fallback is tested separately");
    }
    QCOMPARE(QFontInfo(form_->font()).family(), QString("Tahoma"));
    QCOMPARE(form_->font().pixelSize(), 11);
    QCOMPARE(form_->font().weight(), QFont::Normal);
  }

  // Every caption fits its control in the window's font: no caption is
  // clipped.
  void everyCaptionFits() {
    const QStyle* style = form_->style();
    const int indicator = style->pixelMetric(QStyle::PM_IndicatorWidth) +
                          style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    for (QCheckBox* box : form_->findChildren<QCheckBox*>()) {
      const int needed =
          box->fontMetrics().horizontalAdvance(box->text()) + indicator;
      QVERIFY2(needed <= box->width(), qPrintable(box->text()));
      // The part of the box the style draws the caption in.
      QStyleOptionButton option;
      option.initFrom(box);
      option.text = box->text();
      const QRect caption_area =
          style->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      QVERIFY2(caption_area.width() >=
                   box->fontMetrics().horizontalAdvance(box->text()),
               qPrintable(box->text()));
    }
    QPushButton* button = form_->Button1;
    QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) +
                2 * style->pixelMetric(QStyle::PM_ButtonMargin) <=
            button->width());
  }

  // Without Tahoma the default sans-serif shrinks until every caption fits,
  // and no further.
  void fallbackFontIsTheLargestThatFits() {
    const std::vector<glossmill::CaptionBox> boxes = {
        {glossmill::CaptionBox::PushButton, "Open BGL", 113},
        {glossmill::CaptionBox::CheckBox, "Extra Term - Outside Definition",
         185},
        {glossmill::CaptionBox::CheckBox, "Create file LOG", 97},
        {glossmill::CaptionBox::CheckBox, "Remove $xxxxx$ from Term", 161},
    };
    QFont sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    sans.setStyleHint(QFont::SansSerif);
    const QStyle& style = *form_->style();
    const QFont fitted = glossmill::FitFontToCaptions(sans, style, boxes);
    QVERIFY(fitted.pixelSize() <= 11);
    QVERIFY(glossmill::CaptionsFit(fitted, style, boxes));
    if (fitted.pixelSize() < 11) {
      QFont larger = fitted;
      larger.setPixelSize(fitted.pixelSize() + 1);
      QVERIFY(!glossmill::CaptionsFit(larger, style, boxes));
    }
    // A caption that can never fit ends at the smallest size.
    const QFont smallest = glossmill::FitFontToCaptions(
        sans, style,
        {{glossmill::CaptionBox::CheckBox, "Create file LOG", 10}});
    QCOMPARE(smallest.pixelSize(), glossmill::kSmallestFallbackPixels);
  }

  // ---- File dialogs ----

  void openDialogs() {
    QFileDialog* run_dialog = form_->OpenDialog2;
    QCOMPARE(run_dialog->objectName(), QString("OpenDialog2"));
    QCOMPARE(run_dialog->nameFilters(), QStringList{"BGL (*.BGL)"});
    QVERIFY(run_dialog->testOption(QFileDialog::HideNameFilterDetails));
    QCOMPARE(run_dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(run_dialog->acceptMode(), QFileDialog::AcceptOpen);
    QVERIFY(run_dialog->defaultSuffix().isEmpty());
    auto* types = run_dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types != nullptr);
    QCOMPARE(types->currentText(), QString("BGL"));

    QFileDialog* spare = form_->OpenDialog1;
    QCOMPARE(spare->objectName(), QString("OpenDialog1"));
    QCOMPARE(spare->nameFilters(), QStringList{"BGL (*.bgl)"});
    QCOMPARE(spare->defaultSuffix(), QString("bgl"));
    QVERIFY(!spare->isVisible());
  }

  // "*.BGL" lists BGL files whatever the case of their extension.
  void runDialogListsBothCases() {
    for (const char* name : {"lower.bgl", "upper.BGL", "mixed.Bgl", "other.txt",
                             "lower.bgl.TXT"}) {
      gt::WriteFile(dir_->File(name), "x");
    }
    QFileDialog* dialog = form_->OpenDialog2;
    dialog->setDirectory(QString::fromStdString(dir_->path()));
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model != nullptr);
    const QModelIndex root = model->index(QString::fromStdString(dir_->path()));
    auto listed = [&] {
      QStringList names;
      for (int row = 0; row < model->rowCount(root); ++row) {
        names << model->index(row, 0, root).data().toString();
      }
      names.sort();
      return names;
    };
    QTRY_COMPARE(listed(),
                 (QStringList{"lower.bgl", "mixed.Bgl", "upper.BGL"}));
  }

  // The real dialog: a typed name that does not exist is accepted and
  // returned whole; a cancel returns nothing.
  void pickThroughTheDialog_data() {
    QTest::addColumn<bool>("accept");
    QTest::newRow("typed missing name") << true;
    QTest::newRow("cancelled") << false;
  }

  void pickThroughTheDialog() {
    QFETCH(bool, accept);
    form_->SetPickFileHook({});
    const std::string missing = dir_->File("missing.bgl");
    bool was_modal = false;
    QTimer::singleShot(0, form_.get(), [&] {
      QFileDialog* dialog = form_->OpenDialog2;
      was_modal = dialog->isVisible() && dialog->isModal();
      auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(name_edit != nullptr);
      name_edit->setText(QString::fromStdString(missing));
      QTest::keyClick(name_edit, accept ? Qt::Key_Return : Qt::Key_Escape);
    });
    const std::optional<std::string> picked = form_->PickInputFile();
    QVERIFY(was_modal);
    if (accept) {
      QCOMPARE(picked, std::optional<std::string>(missing));
    } else {
      QVERIFY(!picked.has_value());
    }
  }

  // Opened again, the dialog shows the name picked last all selected, so
  // that what the user types replaces it, as file dialogs do: typed
  // through the window system as a user's keys, a new name or a path.
  void secondPickReplacesTheName_data() {
    QTest::addColumn<bool>("whole_path");
    QTest::newRow("name") << false;
    QTest::newRow("path") << true;
  }

  void secondPickReplacesTheName() {
    QFETCH(bool, whole_path);
    const std::string first = dir_->File("first.bgl");
    const std::string second = dir_->File("second.bgl");
    gt::WriteFile(first, "x");
    gt::WriteFile(second, "x");
    form_->SetPickFileHook({});
    QFileDialog* dialog = form_->OpenDialog2;
    dialog->setDirectory(QString::fromStdString(dir_->path()));
    auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name_edit != nullptr);
    QString selected_second_time;
    const auto type_and_accept = [&](const std::string& typed,
                                     QString* shown) {
      QTRY_VERIFY(dialog->isActiveWindow());
      QTRY_VERIFY(name_edit->hasFocus());
      if (shown != nullptr) *shown = name_edit->selectedText();
      QWindow* window = dialog->windowHandle();
      for (const char c : typed) QTest::keyClick(window, c);
      // Enter closes the completion popup first while it shows.
      QTest::keyClick(window, Qt::Key_Return);
      if (dialog->isVisible()) QTest::keyClick(window, Qt::Key_Return);
    };
    const auto pick = [&](const std::string& typed, QString* shown) {
      QTimer::singleShot(0, form_.get(), [&, typed, shown] {
        type_and_accept(typed, shown);
        // A failed check above must not leave the dialog waiting.
        if (dialog->isVisible()) dialog->reject();
      });
      return form_->PickInputFile();
    };
    QCOMPARE(pick("first.bgl", nullptr), std::optional<std::string>(first));
    const std::optional<std::string> picked =
        pick(whole_path ? second : std::string("second.bgl"),
             &selected_second_time);
    QCOMPARE(selected_second_time, QString("first.bgl"));
    QCOMPARE(picked, std::optional<std::string>(second));
  }

  // Typing the start of a name shows the dialog's completion popup; Down
  // picks a name and Enter accepts the dialog while the popup shows. The
  // popup closes with the dialog: it is not on screen during the run. Seen
  // under an X server (tst_form30_xcb); the offscreen platform shows it too.
  void completionPopupClosesWithTheDialog() {
    const std::string input =
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks()));
    gt::WriteFile(dir_->File("fruity.bgl"), "x");
    form_->SetPickFileHook({});
    QFileDialog* dialog = form_->OpenDialog2;
    dialog->setDirectory(QString::fromStdString(dir_->path()));
    auto* name_edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QVERIFY(name_edit != nullptr);
    QVERIFY(name_edit->completer() != nullptr);
    QWidget* popup = name_edit->completer()->popup();
    bool popup_shown = false;
    QString accepted_name;
    auto type_and_accept = [&] {
      QTRY_VERIFY(dialog->isActiveWindow());
      // Keys through the window system, routed as a user's keys are (to
      // the popup while it shows).
      QWindow* window = dialog->windowHandle();
      name_edit->setFocus();
      for (const char c : std::string("fru")) QTest::keyClick(window, c);
      QTRY_VERIFY(popup->isVisible());
      QTest::keyClick(window, Qt::Key_Down);
      popup_shown = popup->isVisible();
      accepted_name = name_edit->text();
      QTest::keyClick(window, Qt::Key_Return);
    };
    QTimer::singleShot(0, form_.get(), [&] {
      type_and_accept();
      // A failed check above must not leave the dialog waiting.
      if (dialog->isVisible()) dialog->reject();
    });
    // Counted from the run's first event pump on, after the dialog.
    int pumps_with_popup = 0;
    EachPump watch_popup([&] {
      if (form_->PumpCount() > 0 && popup->isVisible()) ++pumps_with_popup;
    });
    QTest::mouseClick(form_->Button1, Qt::LeftButton);

    QVERIFY(popup_shown);
    QCOMPARE(accepted_name, QString("fruit.bgl"));
    QVERIFY(boxes_.empty());
    QCOMPARE(form_->LogLines().back(), std::string("Done..."));
    QVERIFY(gt::FileExists(input + ".TXT"));
    QVERIFY(form_->PumpCount() > 0);
    QCOMPARE(pumps_with_popup, 0);
    QVERIFY(!popup->isVisible());
  }

  // ---- Message boxes ----

  void messageBoxes_data() {
    QTest::addColumn<bool>("error");
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("icon");
    QTest::newRow("message")
        << false << std::string("ReadPoint not found.")
        << QString("ReadPoint not found.") << int(QMessageBox::NoIcon);
    // A failure's text is shown as it is, markup-like parts included; a
    // byte that is no UTF-8 as the character of its value.
    QTest::newRow("error report")
        << true
        << std::string("Cannot open file \"/d/<b>\xE9.bgl\". No such file")
        << QString::fromUtf16(
               u"Cannot open file \"/d/<b>\u00E9.bgl\". No such file")
        << int(QMessageBox::Critical);
    // A path in UTF-8 is shown decoded, as in the log.
    QTest::newRow("error report naming a UTF-8 path")
        << true
        << std::string(
               "Cannot open file \"/d/UPPER CASE \xE2\x98\x83.BGL\". No such "
               "file")
        << QString::fromUtf16(
               u"Cannot open file \"/d/UPPER CASE \u2603.BGL\". No such file")
        << int(QMessageBox::Critical);
  }

  void messageBoxes() {
    QFETCH(bool, error);
    QFETCH(std::string, text);
    QFETCH(QString, shown);
    QFETCH(int, icon);
    form_->SetMessageBoxHook({});
    QString box_text;
    int shown_icon = -1;
    int buttons = 0;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, form_.get(), [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      box_text = box->text();
      shown_icon = box->icon();
      format = box->textFormat();
      buttons = box->buttons().size();
      box->button(QMessageBox::Ok)->click();
    });
    if (error) {
      // The error report belongs to a failed run.
      form_->SetPickFileHook([&]() -> std::optional<std::string> {
        throw std::runtime_error(text);
      });
      form_->Button1Click();
    } else {
      form_->ShowModalMessage(text);
    }
    QCOMPARE(box_text, shown);
    QCOMPARE(shown_icon, icon);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(buttons, 1);
  }

  // ---- Runs ----

  // A run from the button: the outputs and on-screen lines are those of the
  // same run through the test double, and the window shows the last values.
  void wholeRunFromTheButton() {
    const std::string bgl = gt::BglFileWithBlocks(FruitBlocks());
    const std::string input = WriteGlossary("fruit.bgl", bgl);
    ClickOpenBgl(input);

    QCOMPARE(picks_, 1);
    QVERIFY(boxes_.empty());
    QVERIFY(!form_->RunGoing());
    QVERIFY(form_->Button1->isEnabled());

    const std::string text = gt::ReadFile(input + ".TXT");
    const std::vector<std::string> lines = TextLines(text);
    QCOMPARE(lines.size(), size_t{12});
    QCOMPARE(lines[0], std::string("apple | pomme | "));
    QCOMPARE(lines[1], std::string("a fruit"));
    QCOMPARE(lines[2], std::string(""));
    QVERIFY(!gt::FileExists(input + ".LOG"));
    QVERIFY(!gt::FileExists(input + ".MEMO.LOG"));

    const auto reference = ReferenceRun("fruit.bgl", bgl);
    QCOMPARE(text, gt::ReadFile(reference->input + ".TXT"));
    const std::vector<std::string> log = form_->LogLines();
    QCOMPARE(log, reference->view.log);
    QCOMPARE(log.front(), std::string("Unzip file ... fruit.bgl"));
    QCOMPARE(log[log.size() - 3],
             std::string("Wait... saving file ... fruit.bgl.txt"));
    QCOMPARE(log[log.size() - 2], std::string("4 definition find"));
    QCOMPARE(log.back(), std::string("Done..."));

    // Stored values, then the widgets after the run's last update.
    const std::string size = std::to_string(bgl.size());
    QCOMPARE(form_->LabelText(Label::Label1),
             std::string("Find definition: 4"));
    QCOMPARE(form_->LabelText(Label::Label2),
             std::string("Find attached files: "));
    QCOMPARE(form_->LabelText(Label::Label3),
             reference->view.labels[Label::Label3]);
    QCOMPARE(form_->LabelText(Label::Label4),
             reference->view.labels[Label::Label4]);
    QCOMPARE(form_->ProgressMax(), reference->view.progress_max);
    QCOMPARE(form_->ProgressPosition(), reference->view.progress_position);
    for (Label label :
         {Label::Label1, Label::Label2, Label::Label3, Label::Label4}) {
      QCOMPARE(Bytes(LabelWidget(label)->text()), form_->LabelText(label));
      QCOMPARE(LabelWidget(label)->width(),
               LabelWidget(label)->sizeHint().width());
    }
    QCOMPARE(form_->ProgressBar1->maximum(), form_->ProgressMax());
    QCOMPARE(form_->ProgressBar1->value(), form_->ProgressPosition());
    QVERIFY(form_->ProgressPosition() > 0);
    QCOMPARE(Bytes(form_->Memo1->toPlainText()).substr(0, 24),
             std::string("Unzip file ... fruit.bgl"));
  }

  // A cancelled pick leaves the window exactly as the run before left it.
  void cancelledPickChangesNothing() {
    ClickOpenBgl(
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks())));
    const std::vector<std::string> log = form_->LogLines();
    const QString memo_text = form_->Memo1->toPlainText();
    QStringList label_texts;
    for (QLabel* label :
         {form_->Label1, form_->Label2, form_->Label3, form_->Label4}) {
      label_texts << label->text();
    }
    const int bar_max = form_->ProgressBar1->maximum();
    const int bar_value = form_->ProgressBar1->value();
    const auto files = gt::ListDir(dir_->path());

    AnswerPicks(std::nullopt);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);

    QCOMPARE(picks_, 2);
    QVERIFY(boxes_.empty());
    QCOMPARE(form_->LogLines(), log);
    QCOMPARE(form_->Memo1->toPlainText(), memo_text);
    QStringList after;
    for (QLabel* label :
         {form_->Label1, form_->Label2, form_->Label3, form_->Label4}) {
      after << label->text();
    }
    QCOMPARE(after, label_texts);
    QCOMPARE(form_->ProgressBar1->maximum(), bar_max);
    QCOMPARE(form_->ProgressBar1->value(), bar_value);
    QCOMPARE(gt::ListDir(dir_->path()), files);
    QVERIFY(form_->Button1->isEnabled());
  }

  // Decompressed data of 0 bytes: the search fails, the message is shown
  // with the window up to date behind it, and the run ends cleanly.
  void notFoundMessage() {
    const std::string input =
        WriteGlossary("empty.bgl", gt::BglFile(gt::GzipMember("")));
    std::string label3_behind_box;
    form_->SetMessageBoxHook([&](BoxKind kind, const std::string& text) {
      boxes_.emplace_back(kind, text);
      label3_behind_box = Bytes(form_->Label3->text());
    });
    ClickOpenBgl(input);

    QCOMPARE(boxes_,
             (std::vector<Box>{{BoxKind::Message, "ReadPoint not found."}}));
    // The label was up to date when the box came up.
    QCOMPARE(label3_behind_box, std::string("File Size Total: 0"));
    QCOMPARE(form_->ProgressMax(), 0);
    QCOMPARE(form_->ProgressBar1->value(), 0);
    // A bar of no length is an empty bar, not a busy indicator.
    QVERIFY(form_->ProgressBar1->maximum() > form_->ProgressBar1->minimum());
    QCOMPARE(form_->LogLines().back(),
             std::string("searching begin of the file ..."));
    QVERIFY(gt::FileExists(input + ".TXT"));
    QCOMPARE(gt::ReadFile(input + ".TXT"), std::string());
    QVERIFY(!form_->RunGoing());
    QVERIFY(form_->Button1->isEnabled());
  }

  // A FIFO is refused at once (the open would wait for a writer) and a
  // directory likewise: the box names the input, nothing is created.
  void errorReportForInputThatIsNoRegularFile() {
    const std::string fifo = dir_->File("f.bgl");
    QCOMPARE(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_->File("folder.bgl");
    QCOMPARE(mkdir(folder.c_str(), 0700), 0);
    for (const std::string& input : {fifo, folder}) {
      boxes_.clear();
      ClickOpenBgl(input);
      QCOMPARE(
          boxes_,
          (std::vector<Box>{{BoxKind::Error, "Cannot open file \"" + input +
                                                 "\". Not a regular file"}}));
      QVERIFY(!gt::FileExists(input + ".TXT"));
      QVERIFY(!form_->RunGoing());
    }
    QCOMPARE(gt::ListDir(dir_->path()),
             (std::vector<std::string>{"f.bgl", "folder.bgl"}));
  }

  // A file that cannot be opened: the error report shows the failure's
  // text, and the window is idle with the lines it had.
  void errorReportForMissingFile() {
    const std::string input = dir_->File("missing.bgl");
    ClickOpenBgl(input);

    QCOMPARE(boxes_, (std::vector<Box>{{BoxKind::Error,
                                        "Cannot open file \"" + input +
                                            "\". No such file or directory"}}));
    QCOMPARE(form_->LogLines(),
             std::vector<std::string>{"Unzip file ... missing.bgl"});
    QVERIFY(gt::ListDir(dir_->path()).empty());
    QVERIFY(!form_->RunGoing());
    QVERIFY(form_->Button1->isEnabled());

    // The window takes the next run as usual.
    ClickOpenBgl(
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks())));
    QCOMPARE(boxes_.size(), size_t{1});
    QCOMPARE(form_->LogLines().back(), std::string("Done..."));
  }

  // Options count from the moment they are read: boxes clicked while the
  // run pumps events change the blocks after the click.
  void optionsReadAtTheMomentOfUse() {
    const std::string input =
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks()));
    QVERIFY(!form_->CheckBoxCreateLog->isChecked());
    int64_t clicked_at = 0;
    EachPump click_boxes([&] {
      if (clicked_at == 0 && form_->PumpCount() >= 3) {
        clicked_at = form_->PumpCount();
        QTest::mouseClick(form_->CheckBoxExtraTermOutsideDefinition,
                          Qt::LeftButton);
        QTest::mouseClick(form_->CheckBoxCreateLog, Qt::LeftButton);
      }
    });
    ClickOpenBgl(input);

    QVERIFY(clicked_at >= 3);
    QVERIFY(!form_->CheckBoxExtraTermOutsideDefinition->isChecked());
    const std::vector<std::string> lines =
        TextLines(gt::ReadFile(input + ".TXT"));
    QCOMPARE(lines.size(), size_t{12});
    // Entry i is walked in pump i; those before the click join their extra
    // term, the others do not.
    const char* terms[] = {"apple", "pear", "plum", "fig"};
    const char* extras[] = {"pomme", "poire", "prune", "figue"};
    for (int i = 0; i < 4; ++i) {
      const std::string joined =
          std::string(terms[i]) + " | " + extras[i] + " | ";
      QCOMPARE(lines[3 * i],
               i + 1 < clicked_at ? joined : std::string(terms[i]));
    }
    // The block log was not open at the start; the copy of the on-screen
    // log follows the box at the end.
    QVERIFY(!gt::FileExists(input + ".LOG"));
    QVERIFY(gt::FileExists(input + ".MEMO.LOG"));
  }

  // While a run goes, "Open BGL" is disabled and no second run starts.
  void buttonDisabledDuringRun() {
    const std::string input =
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks()));
    bool checked = false;
    EachPump during_run([&] {
      if (checked || !form_->RunGoing()) return;
      checked = true;
      QVERIFY(!form_->Button1->isEnabled());
      QTest::mouseClick(form_->Button1, Qt::LeftButton);
      form_->Button1Click();
    });
    ClickOpenBgl(input);

    QVERIFY(checked);
    QCOMPARE(picks_, 1);
    QVERIFY(form_->Button1->isEnabled());
    QCOMPARE(form_->LogLines().back(), std::string("Done..."));
  }

  // Closing the window during a run ends the run at its next pump: the
  // outputs hold whole entries and are closed, no error is shown, and the
  // window then closes.
  void closeDuringRunEndsTheRun() {
    const std::string input =
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks()));
    form_->CheckBoxCreateLog->setChecked(true);
    int64_t closed_at = 0;
    bool still_visible = false;
    EachPump close_window([&] {
      if (closed_at == 0 && form_->PumpCount() >= 2) {
        closed_at = form_->PumpCount();
        form_->close();
        still_visible = form_->isVisible();
      }
    });
    ClickOpenBgl(input);

    QVERIFY(closed_at >= 2);
    QVERIFY(still_visible);  // the close waited for the run
    QVERIFY(!form_->isVisible());
    QVERIFY(boxes_.empty());
    QVERIFY(!form_->RunGoing());
    const std::vector<std::string> lines =
        TextLines(gt::ReadFile(input + ".TXT"));
    QCOMPARE(lines.size(), size_t(3 * (closed_at - 1)));
    QCOMPARE(lines[0], std::string("apple | pomme | "));
    QVERIFY(!gt::FileExists(input + ".MEMO.LOG"));
    // Both outputs were released: they can be opened again.
    for (const char* suffix : {".TXT", ".LOG"}) {
      glossmill::TextOutput output;
      output.Open(input + suffix);
      output.Close();
    }
  }

  // The data of a glossary that take many inflate calls.
  static std::string ManyStepData() {
    gt::GeneratedGlossary spec;
    spec.entries = 20000;
    spec.realistic = true;
    return gt::GenerateBlockStream(spec);
  }

  // While the data are decoded one inflate call at a time, the window
  // shows the size, the position and the count on its widgets, and they
  // move; a run's start shows nothing of the run before.
  void progressShowsWhileDecoding() {
    ClickOpenBgl(
        WriteGlossary("fruit.bgl", gt::BglFileWithBlocks(FruitBlocks())));
    QCOMPARE(Bytes(form_->Label1->text()), std::string("Find definition: 4"));

    const std::string data = ManyStepData();
    const std::string input =
        WriteGlossary("words.bgl", gt::BglFile(gt::GzipMember(data)));
    const int steps = static_cast<int>(data.size() / 32768);
    gt::StepPacer pacer(1);
    form_->SetDecodePacer(&pacer);
    struct Shown {
      std::string total, position, count;
      int bar_max, bar_value;
    };
    std::vector<Shown> shown;
    std::string first_count;  // Label1 at the run's first pump
    int64_t last_pumps = -1;
    EachPump step([&] {
      if (!form_->RunGoing()) return;
      if (first_count.empty()) first_count = Bytes(form_->Label1->text());
      // A call with no walk step since the last one: the walk waits for
      // data. Note what the widgets show and let one more call go.
      if (form_->PumpCount() == last_pumps) {
        shown.push_back(
            {Bytes(form_->Label3->text()), Bytes(form_->Label4->text()),
             Bytes(form_->Label1->text()), form_->ProgressBar1->maximum(),
             form_->ProgressBar1->value()});
        pacer.Allow(1);
      }
      last_pumps = form_->PumpCount();
    });
    ClickOpenBgl(input);
    form_->SetDecodePacer(nullptr);

    QVERIFY(boxes_.empty());
    QCOMPARE(form_->LastLogLine(), std::string("Done..."));
    // The count of the run before was gone from the start.
    QCOMPARE(first_count, std::string("Find definition:"));
    QVERIFY2(shown.size() >= static_cast<size_t>(steps / 2),
             qPrintable(QString::number(shown.size())));
    const std::string total = "File Size Total: " + std::to_string(data.size());
    for (size_t i = 1; i < shown.size(); ++i) {
      QCOMPARE(shown[i].total, total);
      QCOMPARE(shown[i].bar_max, static_cast<int>(data.size()));
      QVERIFY(shown[i].bar_value >= shown[i - 1].bar_value);
    }
    const Shown& middle = shown[shown.size() / 2];
    QVERIFY(middle.bar_value > shown[1].bar_value);
    QVERIFY(shown.back().bar_value > middle.bar_value);
    QVERIFY(middle.position != shown[1].position);
    QVERIFY(middle.count != shown[1].count);
    QVERIFY(shown.back().count != middle.count);
  }

  // Closing the window while the data are being decoded ends the run at
  // once: decoding is stopped, not waited for, and the outputs are closed.
  void closeWhileDecodingEndsAtOnce() {
    const std::string data = ManyStepData();
    const std::string input =
        WriteGlossary("words.bgl", gt::BglFile(gt::GzipMember(data)));
    gt::StepPacer pacer(2);
    form_->SetDecodePacer(&pacer);
    bool closed = false;
    int64_t last_pumps = -1;
    EachPump close_window([&] {
      if (!form_->RunGoing() || closed) return;
      // The walk has used what the two calls gave and waits for more.
      if (form_->PumpCount() == last_pumps) {
        closed = true;
        form_->close();
      }
      last_pumps = form_->PumpCount();
    });
    // Before a close was honoured at once, the run waited here for data
    // that the held decoder never delivers.
    ClickOpenBgl(input);

    QVERIFY(closed);
    QVERIFY(!form_->isVisible());
    QVERIFY(!form_->RunGoing());
    QVERIFY(boxes_.empty());
    QVERIFY(pacer.Stopped());
    QVERIFY(pacer.Taken() <= 2);  // the walk may have been quicker
    const std::vector<std::string> lines =
        TextLines(gt::ReadFile(input + ".TXT"));
    QVERIFY(!lines.empty());
    QCOMPARE(lines.size() % 3, size_t{0});
    glossmill::TextOutput output;
    output.Open(input + ".TXT");  // released: it opens again
    output.Close();
  }

  // File names and texts pass through the on-screen log byte for byte, and
  // into the ".MEMO.LOG" copy.
  void logRoundTripsBytes() {
    std::string name = "bytes-";
    for (int b = 0x80; b <= 0xFF; ++b) name.push_back(static_cast<char>(b));
    name += ".bgl";
    const std::string input =
        WriteGlossary(name, gt::BglFileWithBlocks(FruitBlocks()));
    form_->CheckBoxCreateLog->setChecked(true);
    ClickOpenBgl(input);

    QVERIFY(boxes_.empty());
    const std::string memo_log = gt::ReadFile(input + ".MEMO.LOG");
    const std::string first_line = "Unzip file ... " + name + "\r\n";
    QCOMPARE(memo_log.substr(0, first_line.size()), first_line);
    const std::string summary = "Wait... saving file ... " + name +
                                ".txt\r\n4 definition find\r\nDone...\r\n";
    QVERIFY(memo_log.size() > summary.size());
    QCOMPARE(memo_log.substr(memo_log.size() - summary.size()), summary);
    std::string lines;
    for (const std::string& line : form_->LogLines()) lines += line + "\r\n";
    QCOMPARE(memo_log, lines);
  }

  // A file name in UTF-8 is shown decoded in the log, and copied as shown;
  // the lines, the ".MEMO.LOG" copy and what the user then types keep their
  // bytes (typed into the name's line: UTF-8).
  void utf8FileNameShownDecoded() {
    const std::string name = "UPPER CASE \xE2\x98\x83.BGL";
    const std::string input =
        WriteGlossary(name, gt::BglFileWithBlocks(FruitBlocks()));
    form_->CheckBoxCreateLog->setChecked(true);
    ClickOpenBgl(input);
    QVERIFY(boxes_.empty());

    const std::vector<std::string> log = form_->LogLines();
    QCOMPARE(log.front(), "Unzip file ... " + name);
    QCOMPARE(log[log.size() - 3], "Wait... saving file ... " + name + ".txt");
    std::string log_bytes;
    for (const std::string& line : log) log_bytes += line + "\r\n";
    QCOMPARE(gt::ReadFile(input + ".MEMO.LOG"), log_bytes);

    const QString shown_name = QString::fromUtf16(u"UPPER CASE \u2603.BGL");
    const QStringList shown = form_->Memo1->toPlainText().split(u'\n');
    QCOMPARE(shown.size(), qsizetype(log.size() + 1));
    QCOMPARE(shown.front(), "Unzip file ... " + shown_name);
    const QString saving = "Wait... saving file ... " + shown_name + ".txt";
    QCOMPARE(shown[shown.size() - 4], saving);

    // The saving line, selected from the keyboard and copied.
    glossmill::LogMemo* memo = form_->Memo1;
    memo->setFocus();
    memo->moveCursor(QTextCursor::End);
    for (int i = 0; i < 3; ++i) QTest::keyClick(memo, Qt::Key_Up);
    QTest::keyClick(memo, Qt::Key_Home);
    QTest::keyClick(memo, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(memo->selectedText(), saving);
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), saving);

    // Typed at its end, then saved.
    QTest::keyClick(memo, Qt::Key_End);
    QTest::keyClicks(memo, " ok ");
    QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown,
                        QString(QChar(0x2603)), Qt::NoModifier);
    QCOMPARE(memo->toPlainText().split(u'\n')[shown.size() - 4],
             saving + " ok " + QChar(0x2603));
    const std::string path = dir_->File("edited.MEMO.LOG");
    form_->SaveLogText(path);
    std::string expected;
    for (size_t i = 0; i < log.size(); ++i) {
      expected += log[i];
      if (i == log.size() - 3) expected += " ok \xE2\x98\x83";
      expected += "\r\n";
    }
    QCOMPARE(gt::ReadFile(path), expected);
  }

  // Every byte value, CR, LF and 0 included, and empty lines.
  void saveLogTextWritesEveryLine() {
    std::string every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
    const std::vector<std::string> lines = {"", every_byte, "", "last"};
    for (const std::string& line : lines) form_->AddLogLine(line);
    QCOMPARE(form_->LogLines(), lines);
    const std::string path = dir_->File("log.MEMO.LOG");
    form_->SaveLogText(path);
    QCOMPARE(gt::ReadFile(path), "\r\n" + every_byte + "\r\n\r\nlast\r\n");

    form_->ClearLog();
    QVERIFY(form_->LogLines().empty());
    form_->SaveLogText(path);
    QCOMPARE(gt::ReadFile(path), std::string());
  }

  void saveLogTextFailure() {
    form_->AddLogLine("line");
    const std::string path = dir_->File("no-such-folder/x.MEMO.LOG");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, form_->SaveLogText(path));
  }

  // What the user types into the log is part of it; a character with no
  // byte of its own is saved as '?'; the next line starts on a new line.
  void typedTextIsPartOfTheLog() {
    form_->AddLogLine("run line");
    form_->LogLines();  // puts the line into the box
    form_->Memo1->setFocus();
    form_->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form_->Memo1, "typed ");
    for (QChar typed : {QChar(0xE9), QChar(0x20AC)}) {
      QTest::sendKeyEvent(QTest::Click, form_->Memo1, Qt::Key_unknown,
                          QString(typed), Qt::NoModifier);
    }
    form_->AddLogLine("next line");
    QCOMPARE(form_->LogLines(), (std::vector<std::string>{
                                    "run line", "typed \xE9?", "next line"}));
    const std::string path = dir_->File("typed.MEMO.LOG");
    form_->SaveLogText(path);
    QCOMPARE(gt::ReadFile(path),
             std::string("run line\r\ntyped \xE9?\r\nnext line\r\n"));
  }

  // ---- Painting and event pumping ----

  // Each set is stored at once, but the widgets are updated and painted at
  // most once per display frame, and the last values once the run is over.
  void paintsAtTheDisplaysPace() {
    UseTestClock();
    PaintCounter label_paints;
    PaintCounter bar_paints;
    form_->Label4->installEventFilter(&label_paints);
    form_->ProgressBar1->installEventFilter(&bar_paints);
    constexpr int kSteps = 20000;
    const qint64 start = now_;
    form_->SetProgressMax(kSteps);
    std::string text;
    for (int i = 1; i <= kSteps; ++i) {
      text = "File Current Position: " + std::to_string(i);
      form_->SetLabelText(Label::Label4, text);
      form_->SetProgressPosition(i);
      QCOMPARE(form_->LabelText(Label::Label4), text);
      QCOMPARE(form_->ProgressPosition(), i);
      form_->PumpEvents();
      // A block every 50 microseconds: 1 s of walking in all.
      if (i % 20 == 0) ++now_;
    }
    const qint64 frames = (now_ - start) / 16 + 2;
    QVERIFY2(label_paints.paints <= frames,
             qPrintable(QString("%1 paints in %2 frames")
                            .arg(label_paints.paints)
                            .arg(frames)));
    QVERIFY(bar_paints.paints <= frames);
    QCOMPARE(form_->PumpCount(), int64_t{kSteps});

    // The last values are painted.
    const int before = label_paints.paints;
    form_->ShowPendingUpdates();
    QCOMPARE(Bytes(form_->Label4->text()), text);
    QCOMPARE(form_->ProgressBar1->value(), kSteps);
    QTRY_VERIFY(label_paints.paints > before);
  }

  // One pump handles every event waiting, posted events and timers alike.
  void pumpHandlesEveryWaitingEvent() {
    bool timer_ran = false;
    bool posted_ran = false;
    QTimer::singleShot(0, form_.get(), [&] { timer_ran = true; });
    QMetaObject::invokeMethod(
        form_.get(), [&] { posted_ran = true; }, Qt::QueuedConnection);
    form_->PumpEvents();
    QVERIFY(timer_ran);
    QVERIFY(posted_ran);
  }

  // Posted events are delivered in every pump; timers and window-system
  // events are looked for at most once per millisecond, since each look is
  // a system call that would cost more than a block.
  void pumpPollsTheEventSourcesOncePerMillisecond() {
    UseTestClock();
    int posted_runs = 0;
    EachPump posted([&] { ++posted_runs; });
    int timer_runs = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++timer_runs; });
    timer.start(0);
    const qint64 start = now_;
    int pumps = 0;
    // Four pumps a millisecond, for 30 ms.
    while (now_ - start < 30) {
      form_->PumpEvents();
      if (++pumps % 4 == 0) ++now_;
    }
    const qint64 elapsed = now_ - start;
    QCOMPARE(posted_runs, pumps);
    QVERIFY(timer_runs >= 1);
    QVERIFY2(timer_runs <= elapsed + 1,
             qPrintable(QString("%1 timer runs in %2 ms, %3 pumps")
                            .arg(timer_runs)
                            .arg(elapsed)
                            .arg(pumps)));
  }

  // Lines not yet shown are read, saved and cleared in order.
  void pendingLogLinesKeepTheirOrder() {
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) {
      lines.push_back("line " + std::to_string(i));
      form_->AddLogLine(lines.back());
    }
    QCOMPARE(form_->LogLines(), lines);
    form_->AddLogLine("dropped");
    form_->ClearLog();
    form_->AddLogLine("kept");
    form_->ShowPendingUpdates();
    QCOMPARE(form_->Memo1->toPlainText(), QString("kept\n"));
    QCOMPARE(form_->LogLines(), std::vector<std::string>{"kept"});
  }

  // ---- Real glossaries ----

  void realGlossaryMatchesTheTestDouble() {
    const std::string corpus = gt::CorpusDir();
    if (corpus.empty()) QSKIP("no corpus folder");
    const std::string source = corpus + "/en-currency-tiny.bgl";
    if (!gt::FileExists(source)) QSKIP("en-currency-tiny.bgl is absent");
    const std::string bgl = gt::ReadFile(source);
    const std::string input = WriteGlossary("en-currency-tiny.bgl", bgl);
    ClickOpenBgl(input);

    QVERIFY(boxes_.empty());
    const auto reference = ReferenceRun("en-currency-tiny.bgl", bgl);
    QCOMPARE(gt::ReadFile(input + ".TXT"),
             gt::ReadFile(reference->input + ".TXT"));
    QCOMPARE(form_->LogLines(), reference->view.log);
    QCOMPARE(gt::ListDir(dir_->path()), gt::ListDir(reference->dir->path()));
    QCOMPARE(form_->LabelText(Label::Label2),
             reference->view.labels[Label::Label2]);
  }

  // ---- A glossary named on the command line ----

  // `glossmill FILE` (UnpackFile on the path main makes absolute) gives
  // the outputs, log, labels and progress of the same glossary picked in
  // the dialog after a click on "Open BGL", with every output chosen.
  void fileFromTheCommandLineMatchesThePick_data() {
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute path") << false;
    QTest::newRow("relative path") << true;
  }

  void fileFromTheCommandLineMatchesThePick() {
    QFETCH(bool, relative);
    const std::string bgl = gt::BglFileWithBlocks(
        gt::Block(0x12, gt::AttachmentPayload("pic.bin", "PIXELS")) +
        FruitBlocks());
    for (QCheckBox* box : {form_->CheckBoxSaveZip, form_->CheckBoxCreateLog,
                           form_->CheckBoxSaveAttachedFiles}) {
      box->setChecked(true);
    }
    // The dialog path, in a window of its own with the same boxes.
    TForm30 picked_form;
    for (QCheckBox* box :
         {picked_form.CheckBoxSaveZip, picked_form.CheckBoxCreateLog,
          picked_form.CheckBoxSaveAttachedFiles}) {
      box->setChecked(true);
    }
    gt::TempDir picked_dir;
    const std::string picked_input = picked_dir.File("fruit.bgl");
    gt::WriteFile(picked_input, bgl);
    std::vector<Box> picked_boxes;
    picked_form.SetMessageBoxHook([&](BoxKind kind, const std::string& text) {
      picked_boxes.emplace_back(kind, text);
    });
    picked_form.SetPickFileHook(
        [&]() -> std::optional<std::string> { return picked_input; });
    QTest::mouseClick(picked_form.Button1, Qt::LeftButton);

    const std::string input = WriteGlossary("fruit.bgl", bgl);
    std::string path = input;
    const QString previous = QDir::currentPath();
    if (relative) {
      QVERIFY(QDir::setCurrent(QString::fromStdString(dir_->path())));
      path = "./fruit.bgl";
    }
    const std::string absolute = glossmill::AbsoluteFilePath(path);
    QDir::setCurrent(previous);
    QCOMPARE(QFileInfo(QString::fromStdString(absolute)).canonicalFilePath(),
             QFileInfo(QString::fromStdString(input)).canonicalFilePath());
    // No dialog: a pick hook would fail the test if it were asked.
    form_->SetPickFileHook([this]() -> std::optional<std::string> {
      ++picks_;
      return std::nullopt;
    });
    form_->UnpackFile(absolute);

    QCOMPARE(picks_, 0);
    QVERIFY(boxes_.empty());
    QVERIFY(picked_boxes.empty());
    QVERIFY(!form_->RunGoing());
    QVERIFY(form_->Button1->isEnabled());
    const std::vector<std::string> names = gt::ListDir(dir_->path());
    QCOMPARE(names, gt::ListDir(picked_dir.path()));
    QCOMPARE(names, (std::vector<std::string>{
                        "fruit.bgl", "fruit.bgl.LOG", "fruit.bgl.MEMO.LOG",
                        "fruit.bgl.TXT", "fruit.bgl.dat", "pic.bin"}));
    for (const std::string& name : names) {
      QCOMPARE(gt::ReadFile(dir_->File(name)),
               gt::ReadFile(picked_dir.File(name)));
    }
    QCOMPARE(form_->LogLines(), picked_form.LogLines());
    QCOMPARE(form_->Memo1->toPlainText(), picked_form.Memo1->toPlainText());
    for (Label label :
         {Label::Label1, Label::Label2, Label::Label3, Label::Label4}) {
      QCOMPARE(form_->LabelText(label), picked_form.LabelText(label));
      QCOMPARE(LabelWidget(label)->text(),
               BytesToText(picked_form.LabelText(label)));
    }
    QCOMPARE(form_->ProgressMax(), picked_form.ProgressMax());
    QCOMPARE(form_->ProgressPosition(), picked_form.ProgressPosition());
    QCOMPARE(form_->ProgressBar1->value(), picked_form.ProgressBar1->value());

    // The next click asks the dialog again.
    AnswerPicks(std::nullopt);
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(picks_, 1);
  }

  // ---- Under a real X server ----

  // A screenshot of the window after a run: captions and log on screen.
  void screenshotAfterARun() {
    if (QGuiApplication::platformName() != "xcb") {
      QSKIP("needs a real X server (-platform xcb)");
    }
    gt::GeneratedGlossary spec;
    spec.entries = 300;
    const std::string input = WriteGlossary(
        "dictionary.bgl",
        gt::BglFile(gt::GzipMember(gt::GenerateBlockStream(spec))));
    form_->CheckBoxCreateLog->setChecked(true);
    ClickOpenBgl(input);
    QVERIFY(boxes_.empty());
    // The window as it stands after the run, painted: the log painted once
    // more after the last line.
    PaintCounter log_paints;
    form_->Memo1->viewport()->installEventFilter(&log_paints);
    form_->update();
    form_->Memo1->viewport()->update();
    QTRY_VERIFY(log_paints.paints > 0);

    const QImage shot = form_->screen()
                            ->grabWindow(form_->winId())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    QVERIFY(shot.width() >= 700 && shot.height() >= 314);
    if (const char* path = std::getenv("GLOSSMILL_SCREENSHOT")) {
      QVERIFY(shot.save(QString::fromLocal8Bit(path), "PNG"));
    }
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) colours.insert(shot.pixel(x, y));
    }
    QVERIFY2(colours.size() >= 8, qPrintable(QString::number(colours.size())));
    // The log area shows text: not one colour.
    const QRect log_area = form_->Memo1->geometry().adjusted(4, 4, -20, -20);
    QSet<QRgb> log_colours;
    for (int y = log_area.top(); y <= log_area.bottom(); ++y) {
      for (int x = log_area.left(); x <= log_area.right(); ++x) {
        log_colours.insert(shot.pixel(x, y));
      }
    }
    QVERIFY(log_colours.size() >= 2);
  }
};

QTEST_MAIN(TestForm30)
#include "tst_form30.moc"
