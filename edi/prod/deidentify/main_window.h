#pragma once

#include <QByteArrayList>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "key_choice.h"
#include "key_dialog.h"
#include "run_task.h"
#include "runs.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QTreeWidget;

namespace edi::gui {

class DestroyedWindowFilter;
class DockLayout;
class SplitterBar;
class StatusPanel;

// The program's one window: menus, toolbar, status panel, splitter bar and result list. It
// turns the user's commands into calls of its runs, and shows what they report.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for one input file; an empty string means none was chosen.
  using FileChooser = std::function<QString(QWidget* owner)>;

  static constexpr QSize kOuterSize{690, 650};

  MainWindow();
  ~MainWindow() override;

  // Replaces the open-file dialog, so that a caller that cannot answer a modal dialog can.
  void setFileChooser(FileChooser choose) { chooseFile_ = std::move(choose); }
  // Replaces what shows a copy in its folder (the system's file manager).
  void setFolderOpener(std::function<void(const QString& file)> open) { openFolder_ = std::move(open); }
  // Replaces the key file dialog of Options > Consistent Replacements.
  void setKeyChooser(KeyDialog::PathChooser choose) { chooseKey_ = std::move(choose); }
  // Replaces deidentify::Write for the runs started from now on.
  void setFileWriter(FileWriter write) { runs_.setFileWriter(std::move(write)); }
  // Runs whose end the window has not carried out yet; the commands stay in the running
  // state while any is left.
  std::size_t workingRuns() const { return runs_.workingRuns(); }
  // Stops the runs without the event loop, at an end that does not come through it: see
  // Runs::stopThreadsWithin.
  bool stopRunsWithin(std::chrono::milliseconds wait) { return runs_.stopThreadsWithin(wait); }

 public slots:
  // Switches the commands between the running and the idle state and shows msg.
  void setRunning(bool running, const QString& msg, bool isErr);
  // Asks for one file and runs it.
  void runFile();
  // Runs the dropped paths (in the file system's encoding) as they came, whether or not
  // another run works.
  void acceptFiles(const QByteArrayList& paths);
  // Files that a later start of the program handed over: the window comes to the front, also
  // from the taskbar, and runs them as dropped ones.
  void takeHandedFiles(const QByteArrayList& paths);
  // Puts one cancel request on the newest working run's channel; never waits.
  void cancel();
  // Hides the window, asks every working run to stop, and emits closed() once none works any
  // more, or once Runs::kStopWait has passed with runs still working.
  void closingApp();
  // Starts a run over files (in the file system's encoding) with the options checked now.
  void run(const QByteArrayList& files);

 signals:
  // Closing has finished: the program may end. A run that was still working then (stuck in
  // a read) is left behind; workingRuns() counts it until its end is carried out.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createActions();
  void createMenus();
  void createToolBar();
  void createPanels();
  void createLayout();
  void placeOnScreen();
  void showAbout();
  // Options > Consistent Replacements: the dialog, and what follows a change in it.
  void chooseKey();
  void keyChanged();
  // The profile saved at the last start, and a profile chosen now.
  void restoreProfile();
  void profileChosen();
  // Shows the rules and the key that the next run uses.
  void showRules();
  void resizePanel(int dy);
  void connectRuns();
  void addRow(const ListItem& item);
  // The context menu of the row at pos (in the list's viewport), and its commands.
  void showRowMenu(const QPoint& pos);
  void showWhatStayed(const ListItem& item);

  QAction* runMn_ = nullptr;
  QAction* cancelMn_ = nullptr;
  QAction* closeMn_ = nullptr;
  QAction* outDateMn_ = nullptr;
  QAction* outTimeMn_ = nullptr;
  QAction* deTextMn_ = nullptr;
  QAction* deNumMn_ = nullptr;
  QAction* keysMn_ = nullptr;
  QAction* shiftDatesMn_ = nullptr;
  QAction* asSpecifiedMn_ = nullptr;
  QAction* safeHarborMn_ = nullptr;
  QAction* aboutMn_ = nullptr;
  QAction* runBtn_ = nullptr;
  QAction* cancelBtn_ = nullptr;
  QMenuBar* menu_ = nullptr;
  QMenu* submF_ = nullptr;
  QMenu* submO_ = nullptr;
  QMenu* submP_ = nullptr;
  QMenu* submH_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QList<QIcon> imgList_;
  StatusPanel* panel_ = nullptr;
  SplitterBar* hsplit_ = nullptr;
  QTreeWidget* output_ = nullptr;
  QStatusBar* status_ = nullptr;
  QLabel* rules_ = nullptr;
  DockLayout* dock_ = nullptr;

#ifndef Q_OS_WIN
  // Ends the program when another X client destroys the window.
  std::unique_ptr<DestroyedWindowFilter> destroyedFilter_;
#endif
  std::vector<ListItem> rows_;  // what each row of output_ stands for, in the same order
  std::function<void(const QString& file)> openFolder_;
  FileChooser chooseFile_;
  KeyDialog::PathChooser chooseKey_;
  KeyChoice keys_;
  Runs runs_;
};

}  // namespace edi::gui
