#include "main_window.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

#ifndef Q_OS_WIN
#include "destroyed_window_filter.h"
#endif
#include "dock_layout.h"
#include "open_file_dialog.h"
#include "path_bridge.h"
#include "splitter_bar.h"
#include "status_panel.h"

namespace edi::gui {
namespace {

const QString kWelcome = QStringLiteral(
    "Drop your EDI X12 files here or run one file using 'Deidentify File' button above.\n\n"
    "Look out for more EDI tools from the makers of Norvale Quillmark.");

const QString kAbout = QStringLiteral(
    "Norvale Quillmark " EDI_VERSION "\n\n"
    "Makes copies of EDI X12 files with their personal data replaced.\n\n"
    "Made by the Norvale Quillmark developers.\n"
    "Free software under the MIT License.");

// "MS Shell Dlg 2" at 8 points, as a character height in whole pixels for this screen
// (11 at 96 dpi); where the family is missing, the platform picks its nearest.
QFont sharedFont(int dpi) {
  QFont font(QStringLiteral("MS Shell Dlg 2"));
  font.setPixelSize(qRound(8.0 * dpi / 72.0));
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

}  // namespace

MainWindow::MainWindow()
    : choose_file_(chooseInputFile), write_file_(deidentify::Write), choose_key_(chooseKeyFile), keys_(KeyChoice::restore()) {
  setObjectName(QStringLiteral("mw"));
  setWindowTitle(QStringLiteral("Norvale Quillmark"));
  setFont(sharedFont(logicalDpiY()));
  createActions();
  createMenus();
  createToolBar();
  createPanels();
  createLayout();
  placeOnScreen();
  keyChanged();
  // A key file chosen in an earlier start that can no longer be used is not passed over in silence.
  if (!keys_.error().isEmpty()) {
    setRunning(false, QStringLiteral("Consistent replacements are off: ") + keys_.error(), true);
  } else {
    setRunning(false, kWelcome, false);
  }
#ifndef Q_OS_WIN
  // A window destroyed from outside can no longer be closed, nor show the end of a run: the
  // program ends as if closed, and its runs are cancelled as closing cancels them.
  destroyed_filter_ = std::make_unique<DestroyedWindowFilter>(*this, [this] { closingApp(); });
  QCoreApplication::instance()->installNativeEventFilter(destroyed_filter_.get());
#endif
}

MainWindow::~MainWindow() {
  // A window destroyed while runs work (closing was skipped) still must not leave threads
  // running its code: they stop at the pass's next check. The program never gets here with
  // a run that closing gave up on (see runProgram), since this would wait for it.
  for (Run& r : runs_) r.channel->TryPut();
  for (Run& r : runs_) r.task.join();
}

void MainWindow::createActions() {
  const auto action = [this](const char* name, const QString& text) {
    auto* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  const auto command = [&](const char* name, const QString& text, QKeyCombination key) {
    QAction* a = action(name, text);
    a->setShortcut(key);
    a->setAutoRepeat(false);  // a held key runs the command once
    return a;
  };
  runMn = command("runMn", QStringLiteral("Deidentify"), Qt::CTRL | Qt::Key_O);
  cancelMn = command("cancelMn", QStringLiteral("Cancel"), Qt::CTRL | Qt::Key_B);
  closeMn = command("closeMn", QStringLiteral("Close"), Qt::CTRL | Qt::Key_Q);
  outDateMn = action("outDateMn", QStringLiteral("Date output file names"));
  outTimeMn = action("outTimeMn", QStringLiteral("Timestamp output file names"));
  deTextMn = action("deTextMn", QStringLiteral("Deidentify Text"));
  deNumMn = action("deNumMn", QStringLiteral("Deidentify Numbers"));
  for (QAction* option : {outDateMn, outTimeMn, deTextMn, deNumMn}) {
    option->setCheckable(true);
    option->setChecked(true);
  }
  keysMn = action("keysMn", QStringLiteral("Consistent Replacements…"));
  shiftDatesMn = action("shiftDatesMn", QStringLiteral("Shift Dates per Person"));
  shiftDatesMn->setCheckable(true);
  // The rules of the next run, one at a time.
  asSpecifiedMn = action("asSpecifiedMn", QStringLiteral("As specified"));
  safeHarborMn = action("safeHarborMn", QStringLiteral("HIPAA Safe Harbor"));
  auto* profiles = new QActionGroup(this);
  for (QAction* profile : {asSpecifiedMn, safeHarborMn}) {
    profile->setCheckable(true);
    profiles->addAction(profile);
  }
  asSpecifiedMn->setChecked(true);
  aboutMn = action("aboutMn", QStringLiteral("About"));
  imgList = {QIcon(QStringLiteral(":/icons/run.png")), QIcon(QStringLiteral(":/icons/cancel.png"))};
  runBtn = action("runBtn", QStringLiteral("Deidentify File"));
  runBtn->setIcon(imgList.at(0));
  cancelBtn = action("cancelBtn", QStringLiteral("Cancel"));
  cancelBtn->setIcon(imgList.at(1));

  for (QAction* a : {runMn, runBtn}) connect(a, &QAction::triggered, this, &MainWindow::runFile);
  for (QAction* a : {cancelMn, cancelBtn}) connect(a, &QAction::triggered, this, &MainWindow::cancel);
  connect(closeMn, &QAction::triggered, this, &MainWindow::closingApp);
  connect(aboutMn, &QAction::triggered, this, &MainWindow::showAbout);
  connect(keysMn, &QAction::triggered, this, &MainWindow::chooseKey);
}

void MainWindow::createMenus() {
  menu = new QMenuBar(this);
  menu->setObjectName(QStringLiteral("menu"));
  submF = menu->addMenu(QStringLiteral("File"));
  submF->setObjectName(QStringLiteral("submF"));
  submF->addActions({runMn, cancelMn});
  submF->addSeparator();
  submF->addAction(closeMn);
  submO = menu->addMenu(QStringLiteral("Options"));
  submO->setObjectName(QStringLiteral("submO"));
  submO->addActions({outDateMn, outTimeMn});
  submO->addSeparator();
  submO->addActions({deTextMn, deNumMn});
  submO->addSeparator();
  submO->addActions({keysMn, shiftDatesMn});
  submO->addSeparator();
  submP = submO->addMenu(QStringLiteral("Profile"));
  submP->setObjectName(QStringLiteral("submP"));
  submP->addActions({asSpecifiedMn, safeHarborMn});
  submH = menu->addMenu(QStringLiteral("Help"));
  submH->setObjectName(QStringLiteral("submH"));
  submH->addAction(aboutMn);
}

void MainWindow::createToolBar() {
  toolbar = new QToolBar(this);
  toolbar->setObjectName(QStringLiteral("toolbar"));
  toolbar->setMovable(false);
  toolbar->setIconSize(QSize(16, 16));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar->addAction(runBtn);
  toolbar->addSeparator();
  toolbar->addAction(cancelBtn);
  toolbar->resize(toolbar->sizeHint());
}

void MainWindow::createPanels() {
  panel = new StatusPanel(this);
  panel->setObjectName(QStringLiteral("panel"));
  panel->resize(200, 100);
  connect(panel, &StatusPanel::filesDropped, this, &MainWindow::acceptFiles);

  hsplit = new SplitterBar(this);
  hsplit->setObjectName(QStringLiteral("hsplit"));
  connect(hsplit, &SplitterBar::dragged, this, &MainWindow::resizePanel);

  output = new QTreeWidget(this);
  output->setObjectName(QStringLiteral("output"));
  output->setHeaderLabels({QStringLiteral("Output File"), QStringLiteral("Segment Count")});
  output->header()->setStretchLastSection(false);
  output->setColumnWidth(0, 550);
  output->setColumnWidth(1, 100);
  output->setRootIsDecorated(false);
  output->setUniformRowHeights(true);
  output->setSelectionMode(QAbstractItemView::ExtendedSelection);
  output->setSelectionBehavior(QAbstractItemView::SelectRows);
  output->setAllColumnsShowFocus(true);
  // The selection stays as visible as with focus, so a row picked out keeps standing out.
  QPalette palette = output->palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  output->setPalette(palette);
}

void MainWindow::createLayout() {
  dock = new DockLayout(this);
  dock->setMenuBar(menu);
  dock->addTop(toolbar);
  dock->addTop(panel);
  dock->addTop(hsplit);
  dock->setFill(output);
}

void MainWindow::placeOnScreen() {
  create();  // the frame that the window system adds is known once the native window exists
  resize(kOuterSize.shrunkBy(windowHandle()->frameMargins()));
  // Centred on the whole screen, taskbar included; move() places the frame, as the sizes count it.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  move(screen.x() + screen.width() / 2 - kOuterSize.width() / 2,
       screen.y() + screen.height() / 2 - kOuterSize.height() / 2);
}

void MainWindow::showAbout() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), kAbout,
                  QMessageBox::Ok, this);
  box.exec();
}

void MainWindow::chooseKey() {
  auto* dialog = new KeyDialog(keys_, choose_key_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &KeyDialog::changed, this, &MainWindow::keyChanged);
  dialog->open();
}

void MainWindow::keyChanged() {
  // Dates move by days drawn from the key: without one there is nothing to shift by.
  shiftDatesMn->setEnabled(keys_.key() != nullptr);
  keysMn->setToolTip(keys_.describe());
}

void MainWindow::resizePanel(int dy) {
  // The drag sets no bounds of its own; a height below zero has no meaning, so it stops there.
  panel->resize(panel->width(), std::max(0, panel->height() + dy));
  dock->invalidate();
  dock->activate();
}

void MainWindow::setRunning(bool running, const QString& msg, bool isErr) {
  runBtn->setEnabled(!running);
  runMn->setEnabled(!running);
  cancelBtn->setEnabled(running);
  cancelMn->setEnabled(running);
  panel->setMessage(msg, isErr);
}

void MainWindow::runFile() {
  const QString path = choose_file_(this);
  if (!path.isEmpty()) run({pathToCore(path)});
}

void MainWindow::acceptFiles(const QByteArrayList& paths) { run(paths); }

void MainWindow::cancel() { channels_.cancelNewest(); }

void MainWindow::closingApp() {
  if (std::exchange(closing_, true)) return;
  // Every working run is asked, not only the newest, so that each leaves its file at the
  // pass's next check. A run stuck in a read (a stalled network share) never gets there; it
  // must not keep the program alive with no window and no way to cancel, so the wait is
  // bounded. The event loop turns meanwhile and carries out the runs' updates as they come.
  for (Run& r : runs_) r.channel->TryPut();
  hide();
  if (runs_.empty()) {
    endClosing();
    return;
  }
  QTimer::singleShot(kCloseWait, this, &MainWindow::endClosing);
}

void MainWindow::endClosing() {
  if (!std::exchange(closed_, true)) emit closed();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // closingApp decides when the program ends
  closingApp();
}

void MainWindow::run(const QByteArrayList& files) {
  auto channel = std::make_shared<deidentify::CancelChannel>();
  channels_.add(channel);
  setRunning(true, QStringLiteral("Running. Please wait..."), false);
  deidentify::Options opt{.DeText = deTextMn->isChecked(),
                          .DeNum = deNumMn->isChecked(),
                          .DateFile = outDateMn->isChecked(),
                          .TimeFile = outTimeMn->isChecked(),
                          .profile = safeHarborMn->isChecked() ? deidentify::Profile::SafeHarbor
                                                               : deidentify::Profile::AsSpecified,
                          // Every row says what stayed in its copy, at the cost of the
                          // default rules' fast walk.
                          .CountKept = true};
  // The run's thread holds the key, which the window may let go meanwhile.
  std::shared_ptr<const deidentify::Key> key = keys_.key();
  opt.key = key.get();
  opt.ShiftDates = key != nullptr && shiftDatesMn->isChecked();
  Run& started = runs_.emplace_back();
  started.channel = channel;
  // The thread gets its own copy of the writer: the window's may be replaced meanwhile.
  started.task = std::thread(&MainWindow::work, this, files, opt, std::move(key), write_file_, std::move(channel));
}

void MainWindow::work(const QByteArrayList& files, const deidentify::Options& opt,
                      std::shared_ptr<const deidentify::Key> /*key*/, const FileWriter& write,
                      std::shared_ptr<deidentify::CancelChannel> channel) {
  const RunOutcome outcome = runFiles(files, opt, write, *channel,
                                      [this](const ListItem& item) { post([this, item] { addRow(item); }); });
  // From here a Cancel reaches the next newest run that still works, with no gap until
  // the window has carried out this end.
  channels_.remove(channel.get());
  post([this, ended = channel.get(), outcome] { runEnded(ended, outcome); });
}

void MainWindow::post(std::function<void()> update) {
  {
    std::lock_guard lock(updates_mutex_);
    updates_.push_back(std::move(update));
  }
  QMetaObject::invokeMethod(this, "applyUpdates", Qt::QueuedConnection);
}

void MainWindow::applyUpdates() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(updates_mutex_);
    ready.swap(updates_);
  }
  for (const auto& update : ready) update();
}

void MainWindow::addRow(const ListItem& item) {
  auto* row = new QTreeWidgetItem(output, item.Text());
  if (item.Kept.isEmpty()) return;
  row->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
  row->setToolTip(0, item.Kept);
}

void MainWindow::runEnded(const deidentify::CancelChannel* channel, const RunOutcome& outcome) {
  const auto ended = std::find_if(runs_.begin(), runs_.end(),
                                  [channel](const Run& r) { return r.channel.get() == channel; });
  // Posting this call was the thread's last act, so the join waits for no work.
  ended->task.join();
  runs_.erase(ended);

  if (!runs_.empty()) {
    if (outcome.isErr) overlap_error_ = outcome.msg;
    return;
  }
  if (overlap_error_ && !outcome.isErr) {
    setRunning(false, *overlap_error_, true);
  } else {
    setRunning(false, outcome.msg, outcome.isErr);
  }
  overlap_error_.reset();
  if (closing_) endClosing();
}

}  // namespace edi::gui
