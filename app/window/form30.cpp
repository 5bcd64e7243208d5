#include "app/window/form30.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "app/run_state.h"
#include "app/unpack_run.h"
#include "app/window/log_memo.h"
#include "app/window/log_text.h"
#include "app/window/window_font.h"
#include "base/byte_stream.h"
#include "base/errors.h"

namespace glossmill {
namespace {

constexpr char kWindowCaption[] = "Glossmill v1.2";
// Caption of the message boxes and of the error report.
constexpr char kBoxCaption[] = "Glossmill";
constexpr int kClientWidth = 700;
constexpr int kClientHeight = 314;
// The progress bar's range when the window starts.
constexpr int32_t kProgressStartMax = 100;
// Labels are at least this high, the height of their text in Tahoma.
constexpr int kLabelHeight = 13;
// One display frame at 60 Hz; the widgets are updated at most this often.
constexpr qint64 kFrameMilliseconds = 16;
// Waiting window-system events, input and timers are looked for at most
// this often. Looking means a system call (a poll of the event sources) of
// a few microseconds, more than the walk spends on a block; once per block
// it made the window several times slower than the terminal front end,
// while a millisecond is far below what a user can notice.
constexpr qint64 kEventPollMilliseconds = 1;

// Thrown from PumpEvents once the user has asked to close the window during
// a run; Button1Click catches it. Its text is never shown.
class EWindowClosed : public ERunStopped {
 public:
  EWindowClosed() : ERunStopped("The window was closed.") {}
};

// A control's place in pixels.
struct Rect {
  int left, top, width, height;
};

// A control's name, start caption and place.
struct Place {
  const char* name;
  const char* caption;
  Rect rect;
};

constexpr Place kButton1 = {"Button1", "Open BGL", {24, 31, 113, 25}};
constexpr Place kMemo1 = {"Memo1", "", {240, 8, 441, 201}};
constexpr Place kProgressBar1 = {"ProgressBar1", "", {24, 227, 657, 17}};
constexpr Place kExtraTermOutside = {"CheckBoxExtraTermOutsideDefinition",
                                     "Extra Term - Outside Definition",
                                     {24, 124, 185, 17}};
constexpr Place kExtraTermInside = {"CheckBoxExtraTermInsideDefinition",
                                    "Extra Term - Inside Definition",
                                    {24, 101, 185, 17}};
constexpr Place kSaveZip = {
    "CheckBoxSaveZip", "Save Unziped BGL to file DAT", {216, 276, 185, 17}};
constexpr Place kCreateLog = {
    "CheckBoxCreateLog", "Create file LOG", {216, 253, 97, 17}};
constexpr Place kRemoveDollar = {"CheckBoxRemoveDollarFromTerm",
                                 "Remove $xxxxx$ from Term",
                                 {24, 78, 161, 17}};
constexpr Place kSaveAttached = {
    "CheckBoxSaveAttachedFiles", "Save attached files", {24, 147, 129, 17}};
// Labels size themselves; their width and height here are the start ones.
constexpr Place kLabel1 = {"Label1", "Find definition:", {24, 260, 71, 13}};
constexpr Place kLabel2 = {
    "Label2", "Find attached files: ", {24, 280, 95, 13}};
constexpr Place kLabel3 = {"Label3", "File Size Total:", {504, 260, 69, 13}};
constexpr Place kLabel4 = {
    "Label4", "File Current Position", {504, 280, 96, 13}};
constexpr const Place* kLabelPlaces[] = {&kLabel1, &kLabel2, &kLabel3,
                                         &kLabel4};
// What the labels show during a run: these captions, then the number.
constexpr std::string_view kNumberCaptions[] = {
    "Find definition: ", "Find attached files: ", "File Size Total: ",
    "File Current Position: "};

// The captions the window's font must fit.
std::vector<CaptionBox> CaptionBoxes() {
  std::vector<CaptionBox> boxes = {{CaptionBox::PushButton,
                                    QString::fromLatin1(kButton1.caption),
                                    kButton1.rect.width}};
  for (const Place* place : {&kExtraTermOutside, &kExtraTermInside, &kSaveZip,
                             &kCreateLog, &kRemoveDollar, &kSaveAttached}) {
    boxes.push_back({CaptionBox::CheckBox, QString::fromLatin1(place->caption),
                     place->rect.width});
  }
  return boxes;
}

template <typename Widget>
Widget* PlaceWidget(Widget* widget, const Place& place) {
  widget->setObjectName(QString::fromLatin1(place.name));
  widget->setGeometry(place.rect.left, place.rect.top, place.rect.width,
                      place.rect.height);
  return widget;
}

QCheckBox* MakeCheckBox(QWidget* parent, const Place& place, Option option) {
  auto* box = PlaceWidget(
      new QCheckBox(QString::fromLatin1(place.caption), parent), place);
  box->setChecked(OptionStartState(option));
  return box;
}

QFileDialog* MakeOpenDialog(QWidget* parent, const char* name,
                            const char* name_filter) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(QString::fromLatin1(name));
  // The toolkit's own dialog on every desktop: native ones match name
  // filters case-sensitively, and "*.BGL" must also list "en.bgl".
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFilter(dialog->filter() & ~QDir::CaseSensitive);
  // The filter entry is shown by its name, "BGL".
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  dialog->setNameFilter(QString::fromLatin1(name_filter));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // One file, which need not exist: a missing one fails in loading.
  dialog->setFileMode(QFileDialog::AnyFile);
  // The name completion's popup is a window of its own, not a child of the
  // dialog: Enter pressed while it shows accepts the dialog but leaves the
  // popup on screen for the whole run that follows. It closes with the
  // dialog.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
    for (QCompleter* completer : dialog->findChildren<QCompleter*>()) {
      if (completer->popup()->isVisible()) completer->popup()->hide();
    }
  });
  return dialog;
}

// Sizes a label to its text, growing to the right from its place.
void FitLabel(QLabel* label) {
  const QSize hint = label->sizeHint();
  label->resize(hint.width(), std::max(hint.height(), kLabelHeight));
}

}  // namespace

TForm30::TForm30(QWidget* parent, Clock clock)
    : QWidget(parent), clock_(std::move(clock)) {
  if (!clock_) {
    QElapsedTimer timer;
    timer.start();
    clock_ = [timer] { return timer.elapsed(); };
  }
  setObjectName(QStringLiteral("Form30"));
  setWindowTitle(QString::fromLatin1(kWindowCaption));
  setFont(WindowFont(*style(), CaptionBoxes()));
  CreateControls();
  resize(kClientWidth, kClientHeight);
  if (const QScreen* desktop = screen()) {
    move(desktop->availableGeometry().center() - rect().center());
  }
  label_texts_ = {kLabel1.caption, kLabel2.caption, kLabel3.caption,
                  kLabel4.caption};
  FormCreate();
}

TForm30::~TForm30() = default;

void TForm30::CreateControls() {
  OpenDialog1 = MakeOpenDialog(this, "OpenDialog1", "BGL (*.bgl)");
  OpenDialog1->setDefaultSuffix(QStringLiteral("bgl"));

  Button1 = PlaceWidget(
      new QPushButton(QString::fromLatin1(kButton1.caption), this), kButton1);

  // Lines never wrap in the log (LogMemo).
  Memo1 = PlaceWidget(new LogMemo(this), kMemo1);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control instead of being typed.
  Memo1->setTabChangesFocus(true);

  ProgressBar1 = PlaceWidget(new QProgressBar(this), kProgressBar1);
  ProgressBar1->setRange(0, kProgressStartMax);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);

  OpenDialog2 = MakeOpenDialog(this, "OpenDialog2", "BGL (*.BGL)");

  CheckBoxExtraTermOutsideDefinition = MakeCheckBox(
      this, kExtraTermOutside, Option::CheckBoxExtraTermOutsideDefinition);
  CheckBoxExtraTermInsideDefinition = MakeCheckBox(
      this, kExtraTermInside, Option::CheckBoxExtraTermInsideDefinition);
  CheckBoxSaveZip = MakeCheckBox(this, kSaveZip, Option::CheckBoxSaveZip);
  CheckBoxCreateLog = MakeCheckBox(this, kCreateLog, Option::CheckBoxCreateLog);
  CheckBoxRemoveDollarFromTerm =
      MakeCheckBox(this, kRemoveDollar, Option::CheckBoxRemoveDollarFromTerm);
  CheckBoxSaveAttachedFiles =
      MakeCheckBox(this, kSaveAttached, Option::CheckBoxSaveAttachedFiles);

  QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4};
  for (int i = 0; i < 4; ++i) {
    QLabel* label = PlaceWidget(new QLabel(this), *kLabelPlaces[i]);
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromLatin1(kLabelPlaces[i]->caption));
    FitLabel(label);
    *labels[i] = label;
  }

  QWidget* const tab_order[] = {
      Button1,
      Memo1,
      CheckBoxExtraTermOutsideDefinition,
      CheckBoxExtraTermInsideDefinition,
      CheckBoxSaveZip,
      CheckBoxCreateLog,
      CheckBoxRemoveDollarFromTerm,
      CheckBoxSaveAttachedFiles,
  };
  for (size_t i = 1; i < std::size(tab_order); ++i) {
    setTabOrder(tab_order[i - 1], tab_order[i]);
  }

  connect(Button1, &QPushButton::clicked, this, &TForm30::Button1Click);
}

void TForm30::FormCreate() {}

void TForm30::Button1Click() {
  // The button is disabled while a run goes; this also holds off a call
  // made some other way, so two runs never overlap.
  if (run_going_) return;
  run_going_ = true;
  Button1->setEnabled(false);

  std::optional<std::string> failure;
  try {
    UnpackRun run(*this);
    run.Pacer = decode_pacer_;
    PerformUnpackRun(run);
  } catch (const EWindowClosed&) {
    // The user closed the window; the run has closed its outputs.
  } catch (const ENotRegularFile& error) {
    // The box has no file name of its own to stand before the reason.
    failure = "Cannot open file \"" + error.Path() + "\". Not a regular file";
  } catch (const std::exception& error) {
    // The run is gone by now, its outputs closed and buffers released.
    failure = error.what();
  }

  // The last values of the run are painted before the window is idle.
  ShowPendingUpdates();
  run_going_ = false;
  Button1->setEnabled(true);
  if (failure) ShowBox(BoxKind::Error, *failure);
  if (close_requested_) close();
}

void TForm30::UnpackFile(const std::string& path) {
  next_pick_ = path;
  Button1Click();
  next_pick_.reset();
}

void TForm30::closeEvent(QCloseEvent* event) {
  if (run_going_) {
    close_requested_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

const std::string& TForm30::LabelText(Label label) const {
  return label_texts_[static_cast<size_t>(label)];
}

std::vector<std::string> TForm30::LogLines() {
  return Memo1->Document().Lines();
}

std::string TForm30::LastLogLine() const {
  return Memo1->Document().LastLine();
}

QLabel* TForm30::LabelWidget(Label label) const {
  switch (label) {
    case Label::Label1:
      return Label1;
    case Label::Label2:
      return Label2;
    case Label::Label3:
      return Label3;
    case Label::Label4:
      return Label4;
  }
  return Label1;
}

void TForm30::ShowPendingUpdates() {
  for (size_t i = 0; stale_labels_ != 0; ++i) {
    if (stale_labels_ & (1u << i)) {
      QLabel* label = LabelWidget(static_cast<Label>(i));
      label->setText(BytesToText(label_texts_[i]));
      FitLabel(label);
      stale_labels_ &= ~(1u << i);
    }
  }
  if (progress_stale_) {
    // A range of 0..0 would make the bar a busy indicator; an empty bar of
    // 0..1 looks as a bar of no length should. The value is clamped as the
    // bar ignores values outside its range.
    const int32_t max = std::max<int32_t>(progress_max_, 0);
    ProgressBar1->setRange(0, std::max<int32_t>(max, 1));
    ProgressBar1->setValue(std::clamp<int32_t>(progress_position_, 0, max));
    progress_stale_ = false;
  }
  // New log lines are in Memo1 already; it scrolls to them now.
  Memo1->ShowAddedLines();
  shown_at_ = clock_();
}

void TForm30::ShowPendingUpdatesEachFrame(qint64 now) {
  if (now - shown_at_ > kFrameMilliseconds) ShowPendingUpdates();
}

std::optional<std::string> TForm30::PickInputFile() {
  std::optional<std::string> picked = PickFile();
  if (picked) ShowStartState();
  return picked;
}

std::optional<std::string> TForm30::PickFile() {
  if (next_pick_) return std::exchange(next_pick_, std::nullopt);
  if (pick_file_hook_) return pick_file_hook_();
  // The dialog keeps the name picked last in its name field. Shown
  // selected, as file dialogs show it, it is replaced by what the user
  // types, and Enter picks it again.
  if (auto* name_edit =
          OpenDialog2->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    name_edit->selectAll();
  }
  if (OpenDialog2->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = OpenDialog2->selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  // The name's bytes as the file system holds them.
  return QFile::encodeName(files.first()).toStdString();
}

void TForm30::ShowStartState() {
  label_texts_ = {kLabel1.caption, kLabel2.caption, kLabel3.caption,
                  kLabel4.caption};
  stale_labels_ = (1u << label_texts_.size()) - 1;
  progress_max_ = kProgressStartMax;
  progress_position_ = 0;
  progress_stale_ = true;
  ShowPendingUpdates();
}

void TForm30::ClearLog() { Memo1->clear(); }

void TForm30::AddLogLine(std::string_view text) {
  // Kept at once; painted with the other updates, once per frame.
  Memo1->AppendLine(text);
}

void TForm30::SetLabelText(Label label, std::string_view text) {
  const size_t index = static_cast<size_t>(label);
  label_texts_[index].assign(text.data(), text.size());
  stale_labels_ |= 1u << index;
}

void TForm30::SetLabelNumber(Label label, int32_t number) {
  // Called per block: the text is built where it is kept, its memory
  // reused.
  const size_t index = static_cast<size_t>(label);
  std::string& text = label_texts_[index];
  text.assign(kNumberCaptions[index]);
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, static_cast<size_t>(end - digits));
  stale_labels_ |= 1u << index;
}

void TForm30::SetProgressMax(int32_t max) {
  progress_max_ = max;
  progress_stale_ = true;
}

void TForm30::SetProgressPosition(int32_t position) {
  progress_position_ = position;
  progress_stale_ = true;
}

void TForm30::ShowModalMessage(std::string_view text) {
  // The window shows the run's state behind the box.
  ShowPendingUpdates();
  ShowBox(BoxKind::Message, std::string(text));
}

void TForm30::ShowBox(BoxKind kind, const std::string& text) {
  if (message_box_hook_) {
    message_box_hook_(kind, text);
    return;
  }
  QMessageBox box(
      kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
      QString::fromLatin1(kBoxCaption), BytesToShownText(text), QMessageBox::Ok,
      this);
  // Paths and names in the text are shown as they are, never as markup;
  // a text in UTF-8 (a path naming a non-ASCII file) decoded, as the log
  // shows it.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void TForm30::PumpEvents() {
  ++pump_count_;
  HandleEvents();
}

void TForm30::PumpEventsWhileWaiting() { HandleEvents(); }

void TForm30::HandleEvents() {
  if (close_requested_) throw EWindowClosed();
  // One look at the clock per pump serves both paces.
  const qint64 now = clock_();
  ShowPendingUpdatesEachFrame(now);
  if (now - polled_at_ > kEventPollMilliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    polled_at_ = clock_();
  } else {
    // Events posted inside the program (queued calls, zero-time single
    // shots, deferred deletions) need no system call: delivered per pump.
    QCoreApplication::sendPostedEvents();
  }
  if (close_requested_) throw EWindowClosed();
}

bool TForm30::IsOptionOn(Option option) {
  switch (option) {
    case Option::CheckBoxExtraTermOutsideDefinition:
      return CheckBoxExtraTermOutsideDefinition->isChecked();
    case Option::CheckBoxExtraTermInsideDefinition:
      return CheckBoxExtraTermInsideDefinition->isChecked();
    case Option::CheckBoxSaveZip:
      return CheckBoxSaveZip->isChecked();
    case Option::CheckBoxCreateLog:
      return CheckBoxCreateLog->isChecked();
    case Option::CheckBoxRemoveDollarFromTerm:
      return CheckBoxRemoveDollarFromTerm->isChecked();
    case Option::CheckBoxSaveAttachedFiles:
      return CheckBoxSaveAttachedFiles->isChecked();
  }
  return false;
}

void TForm30::SaveLogText(const std::string& path) {
  const std::string bytes = Memo1->Document().LogFileBytes();
  SaveBytesToFile(path, bytes.data(), bytes.size());
}

}  // namespace glossmill
