// ConvertWindow: glossmill-convert's window. A table of glossaries (added
// by a file dialog, by dropping files or folders, or from the command
// line), the formats to write and where, Convert and Stop, and for the
// selected glossary its metadata and a look-up of its words with the
// entry shown as it will be written.
//
// A thin layer: the conversions are ConvertGlossary's (convert/convert.h),
// run by ConversionJobs off the window's thread; the rows and their words
// are glossary_row.h's, the look-up lookup_index.h's, copying into the
// dictionary programs' folder stardict_install.h's. The widgets are
// public for the tests, as the window's parts.
#ifndef GLOSSMILL_CONVERT_WINDOW_CONVERT_WINDOW_H_
#define GLOSSMILL_CONVERT_WINDOW_CONVERT_WINDOW_H_

#include <QMainWindow>
#include <QStringList>
#include <QTextBrowser>

#include <map>
#include <memory>
#include <vector>

#include "convert_window/conversion_jobs.h"
#include "convert_window/glossary_row.h"
#include "convert_window/lookup_index.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace glossmill {

// Shows an entry's HTML, finding the pictures it names among the
// glossary's attached files (the index's), which it gives its document as
// resources.
class PreviewBrowser : public QTextBrowser {
  Q_OBJECT
 public:
  using QTextBrowser::QTextBrowser;
  // The files looked in from now on; null for none. Shared with the window.
  void SetIndex(std::shared_ptr<const LookupIndex> index) {
    index_ = std::move(index);
  }
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::shared_ptr<const LookupIndex> index_;
};

// The files of glossmill-convert's command line: `arguments` as the
// toolkit leaves them (its own options taken out, the program's name
// too), without the first "--".
QStringList FilesOfArguments(QStringList arguments);

class ConvertWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Table columns.
  enum Column { kTitle, kLanguages, kEntries, kState, kColumns };

  // Reads the choices and geometry of the last run (QSettings).
  explicit ConvertWindow(QWidget* parent = nullptr);
  ~ConvertWindow() override;

  const std::vector<GlossaryRow>& Rows() const { return rows_; }
  // The look-up index of row `row`, null while not read.
  std::shared_ptr<const LookupIndex> IndexOf(int row) const;
  // The formats ticked, by factory name.
  QStringList ChosenFormats() const;
  // The jobs behind the window (for the tests: their signals come from the
  // working threads).
  ConversionJobs* Jobs() const { return jobs_.get(); }

  QPushButton* add_button = nullptr;
  QPushButton* convert_button = nullptr;
  QPushButton* stop_button = nullptr;
  std::map<QString, QCheckBox*> format_boxes;  // by factory name
  QRadioButton* beside_button = nullptr;
  QRadioButton* folder_button = nullptr;
  QLineEdit* folder_edit = nullptr;
  QPushButton* choose_folder_button = nullptr;
  QTableWidget* table = nullptr;
  QPlainTextEdit* details = nullptr;
  QLineEdit* lookup_edit = nullptr;
  QListWidget* matches = nullptr;
  PreviewBrowser* preview = nullptr;
  QPushButton* show_folder_button = nullptr;
  QPushButton* install_button = nullptr;
  QLabel* summary = nullptr;

 public slots:
  // Adds the glossaries `paths` name (files, folders searched through;
  // see GlossaryFilesIn), each a row, and reads their metadata.
  void AddPaths(const QStringList& paths);
  // Opens the file dialog and adds what is picked.
  void AddFromDialog();
  // Converts every row not converting to every format ticked.
  void StartConversion();
  // Stops the conversions (ConversionJobs::Stop).
  void StopConversions();
  // Opens the folder of the selected row's first output.
  void ShowInFolder();
  // Copies the selected row's StarDict output into ~/.stardict/dic/,
  // asking before anything there is replaced.
  void AddToDictionaryPrograms();

 signals:
  void factsShown(int row);          // a row's metadata have been read
  void indexShown(int row);          // a row's look-up index is ready
  void conversionsFinished();        // the last conversion has ended

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  int SelectedRow() const;
  void ShowRow(int row);
  // What follows the selection: details, buttons, the look-up.
  void ShowSelection();
  // The selected row's metadata and results in the details pane.
  void ShowDetails();
  void UpdateLookup();
  void ShowMatch();
  void UpdateButtons();
  // Shows the summary line and says so once every run has ended.
  void FinishIfDone();
  void SaveSettings() const;
  void LoadSettings();
  void OnFacts(int row, const GlossaryFacts& facts);
  void OnIndex(int row, std::shared_ptr<const LookupIndex> index,
               const QString& failure);
  void OnStarted(int id);
  void OnProgress(int id, quint64 done, quint64 total);
  void OnConverted(int id, const ConversionResult& result);
  FormatRun* RunOf(int id);

  std::vector<GlossaryRow> rows_;
  std::map<int, std::shared_ptr<const LookupIndex>> indexes_;
  std::map<int, bool> index_asked_;
  std::vector<LookupIndex::Match> shown_matches_;
  std::unique_ptr<ConversionJobs> jobs_;
};

}  // namespace glossmill

#endif  // GLOSSMILL_CONVERT_WINDOW_CONVERT_WINDOW_H_
