/*
 * The converter's main window: a table of glossaries with format and output choices, a metadata
 * pane, and a word look-up with an HTML preview. Adding paths appends rows and queues a facts read
 * for each row; selecting a row queues its index read once. Convert queues one job for each row
 * and format, with the id row * kRunsPerRow + run index. The jobs signal back through
 * ConversionJobs; the handlers map ids to FormatRun entries in rows_ and refresh the row, and
 * FinishIfDone posts the summary once nothing is pending and every run is done. Settings are
 * loaded at construction and saved when a conversion starts and when the window closes.
 */
#include "convert_window/convert_window.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "convert_window/glossary_files.h"
#include "convert_window/stardict_install.h"
#include "writers/writer_factory.h"

namespace glossmill {

namespace {

// Conversion ids: row * kRunsPerRow + the run's index in the row.
constexpr int kRunsPerRow = 64;
// Words listed by a look-up at most.
constexpr size_t kMatchesShown = 200;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Joins the lines with newlines, so the description keeps one field per line in the plain text
// pane.
QString Joined(const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& line : lines) list << Q(line);
  return list.join('\n');
}

// Every call names the same organisation and application, so loading and saving use one settings
// store.
QSettings Settings() {
  return QSettings(QStringLiteral("Glossmill"),
                   QStringLiteral("glossmill-convert"));
}

}  // namespace

// Removes only the first "--" and keeps every other argument as a file, options included; {"a",
// "--", "--b"} gives {"a", "--b"}.
QStringList FilesOfArguments(QStringList arguments) {
  const qsizetype end_of_options = arguments.indexOf(QStringLiteral("--"));
  if (end_of_options >= 0) arguments.removeAt(end_of_options);
  return arguments;
}

// Resources the preview asks for are looked up in the current index by the URL's full string. A
// hit is added to the document's resources before it is returned; otherwise QTextBrowser's own
// loading applies.
QVariant PreviewBrowser::loadResource(int type, const QUrl& name) {
  if (index_ != nullptr) {
    const std::string* bytes =
        index_->ResourceBytes(name.toString().toStdString());
    if (bytes != nullptr) {
      const QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
      document()->addResource(type, name, data);
      return data;
    }
  }
  return QTextBrowser::loadResource(type, name);
}

// Builds the widgets top to bottom and wires the signals. LoadSettings runs before UpdateButtons,
// so the button states reflect the restored format choices.
ConvertWindow::ConvertWindow(QWidget* parent)
    : QMainWindow(parent), jobs_(std::make_unique<ConversionJobs>()) {
  setWindowTitle(QStringLiteral("Glossmill converter"));
  setAcceptDrops(true);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  auto* buttons = new QHBoxLayout;
  add_button = new QPushButton(tr("Add glossaries\u2026"));
  convert_button = new QPushButton(tr("Convert"));
  stop_button = new QPushButton(tr("Stop"));
  buttons->addWidget(add_button);
  buttons->addStretch();
  buttons->addWidget(convert_button);
  buttons->addWidget(stop_button);
  layout->addLayout(buttons);

  auto* choices = new QHBoxLayout;
  auto* formats = new QGroupBox(tr("Formats"));
  auto* format_layout = new QGridLayout(formats);
  int at = 0;
  // Lays the boxes out three to a grid row, so the fifth format (at 4) goes to row 1, column 1.
  // Each box is keyed by format name, which ChosenFormats and LoadSettings look up.
  for (const WriterFormat& format : WriterFormats()) {
    const QString name = Q(std::string(format.name));
    auto* box = new QCheckBox(Q(FormatLabel(std::string(format.name))));
    box->setToolTip(Q(std::string(format.description)));
    box->setObjectName(name);
    format_boxes[name] = box;
    format_layout->addWidget(box, at / 3, at % 3);
    ++at;
  }
  choices->addWidget(formats);
  auto* output = new QGroupBox(tr("Output"));
  auto* output_layout = new QGridLayout(output);
  beside_button = new QRadioButton(tr("Beside each glossary"));
  folder_button = new QRadioButton(tr("In folder:"));
  folder_edit = new QLineEdit;
  choose_folder_button = new QPushButton(tr("Choose\u2026"));
  output_layout->addWidget(beside_button, 0, 0, 1, 3);
  output_layout->addWidget(folder_button, 1, 0);
  output_layout->addWidget(folder_edit, 1, 1);
  output_layout->addWidget(choose_folder_button, 1, 2);
  choices->addWidget(output, 1);
  layout->addLayout(choices);

  table = new QTableWidget(0, kColumns);
  table->setHorizontalHeaderLabels(
      {tr("Glossary"), tr("Languages"), tr("Entries"), tr("State")});
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  table->setColumnWidth(kTitle, 200);
  table->setColumnWidth(kLanguages, 150);
  table->setColumnWidth(kEntries, 70);

  auto* lower = new QSplitter(Qt::Horizontal);
  details = new QPlainTextEdit;
  details->setReadOnly(true);
  details->setPlaceholderText(tr("Select a glossary to see its metadata."));
  lower->addWidget(details);
  auto* lookup = new QWidget;
  auto* lookup_layout = new QVBoxLayout(lookup);
  lookup_layout->setContentsMargins(0, 0, 0, 0);
  lookup_edit = new QLineEdit;
  lookup_edit->setPlaceholderText(tr("Look up a word"));
  lookup_edit->setClearButtonEnabled(true);
  matches = new QListWidget;
  preview = new PreviewBrowser;
  preview->setOpenLinks(false);
  auto* lookup_split = new QSplitter(Qt::Horizontal);
  lookup_split->addWidget(matches);
  lookup_split->addWidget(preview);
  lookup_split->setStretchFactor(1, 2);
  lookup_layout->addWidget(lookup_edit);
  lookup_layout->addWidget(lookup_split);
  lower->addWidget(lookup);
  lower->setStretchFactor(1, 2);

  auto* split = new QSplitter(Qt::Vertical);
  split->addWidget(table);
  split->addWidget(lower);
  layout->addWidget(split, 1);

  auto* row_buttons = new QHBoxLayout;
  show_folder_button = new QPushButton(tr("Show in folder"));
  install_button = new QPushButton(tr("Add to dictionary programs"));
  summary = new QLabel;
  row_buttons->addWidget(show_folder_button);
  row_buttons->addWidget(install_button);
  row_buttons->addStretch();
  row_buttons->addWidget(summary);
  layout->addLayout(row_buttons);
  setCentralWidget(central);
  resize(900, 620);

  connect(add_button, &QPushButton::clicked, this,
          &ConvertWindow::AddFromDialog);
  connect(convert_button, &QPushButton::clicked, this,
          &ConvertWindow::StartConversion);
  connect(stop_button, &QPushButton::clicked, this,
          &ConvertWindow::StopConversions);
  connect(show_folder_button, &QPushButton::clicked, this,
          &ConvertWindow::ShowInFolder);
  connect(install_button, &QPushButton::clicked, this,
          &ConvertWindow::AddToDictionaryPrograms);
  // Choosing a folder also selects "In folder"; a cancelled dialog returns an empty string and
  // changes nothing.
  connect(choose_folder_button, &QPushButton::clicked, this, [this] {
    const QString dir = QFileDialog::getExistingDirectory(
        this, tr("Output folder"), folder_edit->text());
    if (!dir.isEmpty()) {
      folder_edit->setText(dir);
      folder_button->setChecked(true);
    }
  });
  connect(table, &QTableWidget::itemSelectionChanged, this,
          &ConvertWindow::ShowSelection);
  connect(lookup_edit, &QLineEdit::textChanged, this,
          &ConvertWindow::UpdateLookup);
  connect(matches, &QListWidget::currentRowChanged, this,
          &ConvertWindow::ShowMatch);
  // The jobs emit on worker threads, so these connections are queued and the handlers run on the
  // window's thread.
  connect(jobs_.get(), &ConversionJobs::factsRead, this, &ConvertWindow::OnFacts);
  connect(jobs_.get(), &ConversionJobs::indexRead, this, &ConvertWindow::OnIndex);
  connect(jobs_.get(), &ConversionJobs::conversionStarted, this,
          &ConvertWindow::OnStarted);
  connect(jobs_.get(), &ConversionJobs::progress, this,
          &ConvertWindow::OnProgress);
  connect(jobs_.get(), &ConversionJobs::converted, this,
          &ConvertWindow::OnConverted);
  // Toggling any format re-evaluates whether Convert can be enabled.
  for (auto& [name, box] : format_boxes) {
    connect(box, &QCheckBox::toggled, this, &ConvertWindow::UpdateButtons);
  }
  LoadSettings();
  UpdateButtons();
}

ConvertWindow::~ConvertWindow() {
  // No signal of a worker reaches the window while it goes.
  jobs_->disconnect(this);
  // Destroying the jobs object runs its Close, which waits for every worker before the window's
  // other members go.
  jobs_.reset();
}

// Names come back in WriterFormats order rather than grid or click order.
QStringList ConvertWindow::ChosenFormats() const {
  QStringList chosen;
  for (const WriterFormat& format : WriterFormats()) {
    const QString name = Q(std::string(format.name));
    if (format_boxes.at(name)->isChecked()) chosen << name;
  }
  return chosen;
}

// Null for a row whose index is not yet read or whose read failed.
std::shared_ptr<const LookupIndex> ConvertWindow::IndexOf(int row) const {
  const auto it = indexes_.find(row);
  return it == indexes_.end() ? nullptr : it->second;
}

void ConvertWindow::LoadSettings() {
  QSettings settings = Settings();
  // On first run only "stardict" is checked, and output defaults to beside each glossary.
  const QStringList formats =
      settings.value(QStringLiteral("formats"), QStringList{"stardict"})
          .toStringList();
  for (auto& [name, box] : format_boxes) box->setChecked(formats.contains(name));
  const bool in_folder =
      settings.value(QStringLiteral("output/in_folder"), false).toBool();
  (in_folder ? folder_button : beside_button)->setChecked(true);
  folder_edit->setText(settings.value(QStringLiteral("output/folder")).toString());
  const QByteArray geometry =
      settings.value(QStringLiteral("window/geometry")).toByteArray();
  // Geometry is restored only when some was saved.
  if (!geometry.isEmpty()) restoreGeometry(geometry);
}

void ConvertWindow::SaveSettings() const {
  QSettings settings = Settings();
  settings.setValue(QStringLiteral("formats"), ChosenFormats());
  settings.setValue(QStringLiteral("output/in_folder"),
                    folder_button->isChecked());
  settings.setValue(QStringLiteral("output/folder"), folder_edit->text());
  settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
  // sync writes the settings at once rather than at some later point.
  settings.sync();
}

void ConvertWindow::AddPaths(const QStringList& paths) {
  std::vector<std::string> given, known;
  for (const QString& path : paths) {
    // Paths are made absolute so they can be compared with the absolute paths the rows hold, which
    // are passed as known.
    given.push_back(QFileInfo(path).absoluteFilePath().toStdString());
  }
  for (const GlossaryRow& row : rows_) known.push_back(row.path);
  for (const std::string& file : GlossaryFilesIn(given, known)) {
    // The new row's index equals rows_.size() before the push, keeping rows_ and the table
    // aligned; it also serves as the facts read's id.
    const int row = static_cast<int>(rows_.size());
    GlossaryRow added;
    added.path = file;
    rows_.push_back(added);
    table->insertRow(row);
    auto* title = new QTableWidgetItem(
        style()->standardIcon(QStyle::SP_FileIcon),
        QFileInfo(Q(file)).fileName());
    title->setToolTip(Q(file));
    table->setItem(row, kTitle, title);
    table->setItem(row, kLanguages, new QTableWidgetItem);
    auto* entries = new QTableWidgetItem;
    entries->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, kEntries, entries);
    table->setItem(row, kState, new QTableWidgetItem);
    ShowRow(row);
    jobs_->ReadFacts(row, file);
  }
  // Selects the first row only when none is current, so adding files does not move an existing
  // selection.
  if (table->currentRow() < 0 && table->rowCount() > 0) table->selectRow(0);
  UpdateButtons();
}

void ConvertWindow::AddFromDialog() {
  // Every case of ".bgl" spelled out: a platform's own dialog may match
  // patterns case-sensitively.
  QStringList patterns;
  // Bit i of the mask uppercases letter i, giving all 8 spellings; mask 5 (binary 101) gives
  // "*.BgL".
  for (int mask = 0; mask < 8; ++mask) {
    QString pattern = QStringLiteral("*.");
    const char* letters = "bgl";
    for (int i = 0; i < 3; ++i) {
      const QChar letter = QLatin1Char(letters[i]);
      pattern += (mask & (1 << i)) ? letter.toUpper() : letter;
    }
    patterns << pattern;
  }
  const QStringList files = QFileDialog::getOpenFileNames(
      this, tr("Add glossaries"), QString(),
      tr("BGL glossaries (%1);;All files (*)").arg(patterns.join(' ')));
  if (!files.isEmpty()) AddPaths(files);
}

void ConvertWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Accepts any drag carrying URLs; non-local ones are dropped out in dropEvent.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ConvertWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  // A drop with no local file is not accepted.
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  AddPaths(paths);
}

void ConvertWindow::ShowRow(int row) {
  const GlossaryRow& data = rows_[row];
  QTableWidgetItem* title = table->item(row, kTitle);
  // Title, languages and entry count change only after a successful read; an empty glossary title
  // leaves the file name shown.
  if (data.facts.read && data.facts.failure.empty()) {
    if (!data.facts.title.empty()) title->setText(Q(data.facts.title));
    table->item(row, kLanguages)->setText(Q(data.facts.languages));
    table->item(row, kEntries)->setText(QString::number(data.facts.entries));
    if (!data.facts.icon.empty()) {
      // Icon bytes are decoded as ICO; bytes that fail to decode leave the standard file icon.
      const QImage image = QImage::fromData(
          reinterpret_cast<const uchar*>(data.facts.icon.data()),
          static_cast<int>(data.facts.icon.size()), "ICO");
      if (!image.isNull()) title->setIcon(QIcon(QPixmap::fromImage(image)));
    }
  }
  QTableWidgetItem* state = table->item(row, kState);
  state->setText(Q(StateText(data)));
  // The tooltip holds the read failure, if any, then each finished run's result lines, indented
  // under its format label.
  QStringList tip;
  if (!data.facts.failure.empty()) tip << Q(data.facts.failure);
  for (const FormatRun& run : data.runs) {
    if (run.state != FormatRun::State::kDone) continue;
    tip << Q(FormatLabel(run.format)) + ":";
    for (const std::string& line : ResultLines(run)) tip << "  " + Q(line);
  }
  state->setToolTip(tip.join('\n'));
}

int ConvertWindow::SelectedRow() const {
  const QList<QTableWidgetItem*> selected = table->selectedItems();
  // With single selection of whole rows, the first selected item's row is the selected row.
  return selected.isEmpty() ? -1 : selected.front()->row();
}

void ConvertWindow::ShowSelection() {
  const int row = SelectedRow();
  UpdateButtons();
  ShowDetails();
  preview->clear();
  preview->SetIndex(IndexOf(row));
  // The index read is queued only the first time a row is selected; index_asked_ stays set even
  // when that read fails, so a failed read is not retried.
  if (row >= 0 && !index_asked_[row]) {
    index_asked_[row] = true;
    jobs_->ReadIndex(row, rows_[row].path);
  }
  UpdateLookup();
}

void ConvertWindow::ShowDetails() {
  const int row = SelectedRow();
  if (row < 0) {
    details->clear();
    return;
  }
  const GlossaryRow& data = rows_[row];
  QString text = Q(data.path) + "\n";
  // The three cases follow the facts: not yet read, read with a failure, or read successfully.
  if (!data.facts.read) {
    text += tr("reading\u2026");
  } else if (!data.facts.failure.empty()) {
    text += Q(data.facts.failure);
  } else {
    text += Joined(data.facts.description);
  }
  for (const FormatRun& run : data.runs) {
    if (run.state != FormatRun::State::kDone) continue;
    text += "\n\n" + Q(FormatLabel(run.format)) + ":\n" + Joined(ResultLines(run));
  }
  details->setPlainText(text);
}

void ConvertWindow::UpdateLookup() {
  // The list and shown_matches_ are cleared first, so no stale match pairs with a new index.
  matches->clear();
  shown_matches_.clear();
  const std::shared_ptr<const LookupIndex> index = IndexOf(SelectedRow());
  if (index == nullptr || lookup_edit->text().isEmpty()) return;
  // At most kMatchesShown (200) matches; an alternate is followed by its entry's headword.
  shown_matches_ = index->Find(lookup_edit->text(), kMatchesShown);
  for (const LookupIndex::Match& match : shown_matches_) {
    QString text = match.word;
    if (match.alternate) {
      text += tr(" (alternate of %1)").arg(Q(index->EntryAt(match.entry).term));
    }
    matches->addItem(text);
  }
  // Setting the current row fires currentRowChanged, which shows the first match in the preview.
  if (!shown_matches_.empty()) matches->setCurrentRow(0);
}

void ConvertWindow::ShowMatch() {
  const int at = matches->currentRow();
  const std::shared_ptr<const LookupIndex> index = IndexOf(SelectedRow());
  // The bounds check covers currentRow being -1 while the list is cleared or refilled.
  if (index == nullptr || at < 0 ||
      static_cast<size_t>(at) >= shown_matches_.size()) {
    preview->clear();
    return;
  }
  preview->SetIndex(index);
  preview->setHtml(Q(index->PreviewHtml(shown_matches_[at].entry)));
}

void ConvertWindow::UpdateButtons() {
  const bool busy = jobs_->Pending() > 0;
  // Convert needs no pending job, at least one row and one format. Show-in-folder needs the
  // selected row to have a finished run with output; install needs one of those to be stardict.
  convert_button->setEnabled(!busy && !rows_.empty() &&
                             !ChosenFormats().isEmpty());
  stop_button->setEnabled(busy);
  const int row = SelectedRow();
  bool has_output = false, has_stardict = false;
  if (row >= 0) {
    for (const FormatRun& run : rows_[row].runs) {
      if (run.state != FormatRun::State::kDone || run.result.output.empty())
        continue;
      has_output = true;
      if (run.format == "stardict") has_stardict = true;
    }
  }
  show_folder_button->setEnabled(has_output);
  install_button->setEnabled(has_stardict);
}

void ConvertWindow::StartConversion() {
  const QStringList formats = ChosenFormats();
  // Refuses to start while any job is pending, which also keeps ids from two starts apart.
  if (formats.isEmpty() || jobs_->Pending() > 0) return;
  SaveSettings();
  const std::string output_dir =
      folder_button->isChecked() ? folder_edit->text().toStdString() : "";
  summary->clear();
  // A glossary whose outputs would replace an earlier one's (the same
  // name, in one folder) is refused before any is begun, as the command
  // line refuses it.
  std::vector<OutputPlace> places;
  for (const GlossaryRow& row : rows_) {
    places.push_back(PlaceFor(row.path, output_dir));
  }
  // earlier[row] is the index of an earlier row with the same place, or kNoEarlierPlace.
  const std::vector<size_t> earlier = EarlierSamePlaces(places);
  for (size_t row = 0; row < rows_.size(); ++row) {
    rows_[row].runs.clear();
    // Formats past kRunsPerRow are not queued, keeping the run index below 64 so ids decode
    // uniquely; row 2, format 3 gives id 131.
    for (int i = 0; i < formats.size() && i < kRunsPerRow; ++i) {
      FormatRun run;
      run.format = formats[i].toStdString();
      // A refused row gets a finished run with status 1 for every format, so AllRunsDone can still
      // become true.
      if (earlier[row] != kNoEarlierPlace) {
        run.state = FormatRun::State::kDone;
        run.result.status = 1;
        run.result.failure = "its outputs would overwrite those of " +
                             rows_[earlier[row]].path + "; not converted";
        rows_[row].runs.push_back(run);
        continue;
      }
      rows_[row].runs.push_back(run);
      ConversionRequest request;
      request.file = rows_[row].path;
      request.format = run.format;
      request.output_dir = output_dir;
      jobs_->Convert(static_cast<int>(row) * kRunsPerRow + i, request);
    }
    ShowRow(static_cast<int>(row));
  }
  UpdateButtons();
  // When every row is refused, nothing is pending and every run is done, so the summary appears at
  // once.
  FinishIfDone();
}

void ConvertWindow::FinishIfDone() {
  // Pending alone is not enough: it drops before converted is emitted, so the last result may
  // still be queued while Pending reads 0.
  if (jobs_->Pending() != 0 || !AllRunsDone(rows_)) return;
  summary->setText(Q(SummaryLine(rows_)));
  UpdateButtons();
  emit conversionsFinished();
}

// Only asks the jobs to stop; each run still ends through OnConverted, marked interrupted.
void ConvertWindow::StopConversions() { jobs_->Stop(); }

FormatRun* ConvertWindow::RunOf(int id) {
  // Decodes the id; 131 gives row 2, run 3. Returns null when the id no longer matches a run.
  const size_t row = static_cast<size_t>(id / kRunsPerRow);
  const size_t run = static_cast<size_t>(id % kRunsPerRow);
  if (row >= rows_.size() || run >= rows_[row].runs.size()) return nullptr;
  return &rows_[row].runs[run];
}

void ConvertWindow::OnStarted(int id) {
  if (FormatRun* run = RunOf(id)) {
    run->state = FormatRun::State::kConverting;
    ShowRow(id / kRunsPerRow);
  }
}

void ConvertWindow::OnProgress(int id, quint64 done, quint64 total) {
  if (FormatRun* run = RunOf(id)) {
    // Progress also marks the run as converting, so the state text updates even if no start was
    // seen.
    run->state = FormatRun::State::kConverting;
    run->done = done;
    run->total = total;
    ShowRow(id / kRunsPerRow);
  }
}

void ConvertWindow::OnConverted(int id, const ConversionResult& result) {
  if (FormatRun* run = RunOf(id)) {
    run->state = FormatRun::State::kDone;
    run->result = result;
    ShowRow(id / kRunsPerRow);
    // Details and buttons are refreshed only when the finished run belongs to the selected row.
    if (id / kRunsPerRow == SelectedRow()) {
      ShowDetails();
      UpdateButtons();
    }
  }
  FinishIfDone();
}

void ConvertWindow::OnFacts(int row, const GlossaryFacts& facts) {
  // Ignores a row index outside rows_.
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
  rows_[row].facts = facts;
  ShowRow(row);
  if (row == SelectedRow()) ShowDetails();
  emit factsShown(row);
}

void ConvertWindow::OnIndex(int row, std::shared_ptr<const LookupIndex> index,
                            const QString& failure) {
  // A failed read shows its message in the preview only when its row is selected; with
  // index_asked_ already set, it is not retried.
  if (index == nullptr) {
    if (row == SelectedRow()) preview->setPlainText(failure);
    return;
  }
  indexes_[row] = std::move(index);
  // A row that is not selected keeps the index for when it is.
  if (row == SelectedRow()) {
    preview->SetIndex(indexes_[row]);
    UpdateLookup();
  }
  emit indexShown(row);
}

void ConvertWindow::ShowInFolder() {
  const int row = SelectedRow();
  if (row < 0) return;
  // Opens the folder of the first finished run that has output; the other runs are ignored.
  for (const FormatRun& run : rows_[row].runs) {
    if (run.state != FormatRun::State::kDone || run.result.output.empty())
      continue;
    const QFileInfo output(Q(run.result.output));
    QDesktopServices::openUrl(QUrl::fromLocalFile(output.absolutePath()));
    return;
  }
}

void ConvertWindow::AddToDictionaryPrograms() {
  const int row = SelectedRow();
  if (row < 0) return;
  std::string folder;
  // The last finished stardict run with output is taken, and its output path is used as the folder
  // to install.
  for (const FormatRun& run : rows_[row].runs) {
    if (run.format == "stardict" && run.state == FormatRun::State::kDone &&
        !run.result.output.empty()) {
      folder = run.result.output;
    }
  }
  if (folder.empty()) return;
  const std::string dic_dir = StardictDictionaryFolder();
  // An empty folder is taken to mean HOME is unset, as the message says.
  if (dic_dir.empty()) {
    QMessageBox::warning(this, windowTitle(),
                         tr("HOME is not set: no dictionary folder to copy to."));
    return;
  }
  // The first attempt does not replace anything. If the target exists, the user is asked, with No
  // as the default, and a Yes retries with replacement.
  InstallOutcome outcome = InstallStardict(folder, dic_dir, false);
  if (outcome.state == InstallOutcome::State::kExists) {
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, windowTitle(),
        tr("%1 already exists. Replace it?").arg(Q(outcome.target)),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    outcome = InstallStardict(folder, dic_dir, true);
  }
  if (outcome.state == InstallOutcome::State::kInstalled) {
    summary->setText(tr("Copied to %1").arg(Q(outcome.target)));
  } else {
    QMessageBox::warning(this, windowTitle(),
                         tr("Not copied: %1").arg(Q(outcome.failure)));
  }
}

void ConvertWindow::closeEvent(QCloseEvent* event) {
  // The conversions stop as Stop stops them, and the window goes once the
  // workers have ended: no output is left half written.
  jobs_->Close();
  // Settings are saved after Close has waited for the workers.
  SaveSettings();
  event->accept();
}

}  // namespace glossmill
