#pragma once

#include <QByteArrayList>
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "edi/deidentify/deidentify.h"
#include "key_choice.h"
#include "key_dialog.h"
#include "run_task.h"
#include "working_channels.h"

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QTreeWidget;

namespace edi::gui {

class DestroyedWindowFilter;
class DockLayout;
class SplitterBar;
class StatusPanel;

// The program's one window: menus, toolbar, status panel, splitter bar and result list,
// and the runs that it starts on background threads.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for one input file; an empty string means none was chosen.
  using FileChooser = std::function<QString(QWidget* owner)>;

  static constexpr QSize kOuterSize{690, 650};
  // How long closing waits for the runs it cancelled before it gives up on them.
  static constexpr std::chrono::milliseconds kCloseWait{2000};

  MainWindow();
  ~MainWindow() override;

  // Replaces the open-file dialog, so that a caller that cannot answer a modal dialog can.
  void setFileChooser(FileChooser choose) { choose_file_ = std::move(choose); }
  // Replaces the key file dialog of Options > Consistent Replacements.
  void setKeyChooser(KeyDialog::PathChooser choose) { choose_key_ = std::move(choose); }
  // Replaces deidentify::Write for the runs started from now on.
  void setFileWriter(FileWriter write) { write_file_ = std::move(write); }
  // Runs whose end the window has not carried out yet; the commands stay in the running
  // state while any is left.
  std::size_t workingRuns() const { return runs_.size(); }

 public slots:
  // Switches the commands between the running and the idle state and shows msg.
  void setRunning(bool running, const QString& msg, bool isErr);
  // Asks for one file and runs it.
  void runFile();
  // Runs the dropped paths (in the file system's encoding) as they came, whether or not
  // another run works.
  void acceptFiles(const QByteArrayList& paths);
  // Puts one cancel request on the newest working run's channel; never waits.
  void cancel();
  // Asks every working run to stop, and emits closed() once none works any more, or once
  // kCloseWait has passed with runs still working.
  void closingApp();
  // Starts a run over files (in the file system's encoding) on a thread of its own.
  void run(const QByteArrayList& files);

 signals:
  // Closing has finished: the program may end. A run that was still working then (stuck in
  // a read) is left behind; workingRuns() counts it until its end is carried out.
  void closed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  // Carries out, in the order they were posted, the updates that run threads have posted.
  void applyUpdates();

 private:
  // A run whose thread has not yet reported its end.
  struct Run {
    std::shared_ptr<deidentify::CancelChannel> channel;
    std::thread task;
  };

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
  void resizePanel(int dy);

  // The body of a run's thread. Reports only through queued calls, so it never waits on the
  // window. key is opt's, held until the run ends.
  void work(const QByteArrayList& files, const deidentify::Options& opt, std::shared_ptr<const deidentify::Key> key,
            const FileWriter& write, std::shared_ptr<deidentify::CancelChannel> channel);
  // Hands an update from a run thread to the window thread without waiting. The queue's own
  // mutex orders the hand-over, so a race checker sees it too; the toolkit's queued call only
  // wakes the window thread.
  void post(std::function<void()> update);
  void addRow(const ListItem& item);
  void runEnded(const deidentify::CancelChannel* channel, const RunOutcome& outcome);
  void endClosing();

  QAction* runMn = nullptr;
  QAction* cancelMn = nullptr;
  QAction* closeMn = nullptr;
  QAction* outDateMn = nullptr;
  QAction* outTimeMn = nullptr;
  QAction* deTextMn = nullptr;
  QAction* deNumMn = nullptr;
  QAction* keysMn = nullptr;
  QAction* shiftDatesMn = nullptr;
  QAction* asSpecifiedMn = nullptr;
  QAction* safeHarborMn = nullptr;
  QAction* aboutMn = nullptr;
  QAction* runBtn = nullptr;
  QAction* cancelBtn = nullptr;
  QMenuBar* menu = nullptr;
  QMenu* submF = nullptr;
  QMenu* submO = nullptr;
  QMenu* submP = nullptr;
  QMenu* submH = nullptr;
  QToolBar* toolbar = nullptr;
  QList<QIcon> imgList;
  StatusPanel* panel = nullptr;
  SplitterBar* hsplit = nullptr;
  QTreeWidget* output = nullptr;
  DockLayout* dock = nullptr;

#ifndef Q_OS_WIN
  // Ends the program when another X client destroys the window.
  std::unique_ptr<DestroyedWindowFilter> destroyed_filter_;
#endif
  // What Cancel reaches. Threads take their channel out as their run ends.
  WorkingChannels channels_;
  std::list<Run> runs_;  // oldest first
  // The error of a run that ended while another still worked: it outranks a later "Finished.".
  std::optional<QString> overlap_error_;
  bool closing_ = false;
  bool closed_ = false;  // closed() was emitted
  FileChooser choose_file_;
  FileWriter write_file_;
  KeyDialog::PathChooser choose_key_;
  KeyChoice keys_;
  std::mutex updates_mutex_;
  std::vector<std::function<void()>> updates_;  // posted by run threads, guarded by updates_mutex_
};

}  // namespace edi::gui
