#include "main_window.h"

#include <QActionGroup>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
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
#include "program_settings.h"
#include "show_in_folder.h"
#include "splitter_bar.h"
#include "status_panel.h"
#include "what_stayed_dialog.h"

namespace edi::gui {
namespace {

const QString kWelcome = QStringLiteral(
    "Drop your EDI X12 files here or run one file using 'Deidentify File' button above.\n\n"
    "Look out for more EDI tools from the makers of Norvale Quillmark.");

const QString kAbout = QStringLiteral("Norvale Quillmark " EDI_VERSION
                                      "\n\n"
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

// The profile in the settings, by the names the command line gives them.
const QString kProfileSetting = QStringLiteral("rules/profile");
const QString kAsSpecifiedName = QStringLiteral("as-specified");
const QString kSafeHarborName = QStringLiteral("safe-harbor");

}  // namespace

MainWindow::MainWindow()
    : openFolder_(showInFolder), chooseFile_(chooseInputFile), chooseKey_(chooseKeyFile), keys_(KeyChoice::restore()) {
  setObjectName(QStringLiteral("mw"));
  setWindowTitle(QStringLiteral("Norvale Quillmark"));
  setFont(sharedFont(logicalDpiY()));
  createActions();
  createMenus();
  createToolBar();
  createPanels();
  createLayout();
  placeOnScreen();
  connectRuns();
  restoreProfile();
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
  destroyedFilter_ = std::make_unique<DestroyedWindowFilter>(*this, [this] { closingApp(); });
  QCoreApplication::instance()->installNativeEventFilter(destroyedFilter_.get());
#endif
}

// A window destroyed while runs work (closing was skipped) still stops them: runs_ goes
// with it, and waits for their threads.
MainWindow::~MainWindow() = default;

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
  runMn_ = command("runMn", QStringLiteral("&Deidentify"), Qt::CTRL | Qt::Key_O);
  cancelMn_ = command("cancelMn", QStringLiteral("&Cancel"), Qt::CTRL | Qt::Key_B);
  closeMn_ = command("closeMn", QStringLiteral("C&lose"), Qt::CTRL | Qt::Key_Q);
  // Esc stops a run as it leaves a dialog; the menu keeps showing Ctrl+B, the first.
  cancelMn_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_B), QKeySequence(Qt::Key_Escape)});
  outDateMn_ = action("outDateMn", QStringLiteral("&Date output file names"));
  outTimeMn_ = action("outTimeMn", QStringLiteral("&Timestamp output file names"));
  deTextMn_ = action("deTextMn", QStringLiteral("Deidentify Te&xt"));
  deNumMn_ = action("deNumMn", QStringLiteral("Deidentify &Numbers"));
  for (QAction* option : {outDateMn_, outTimeMn_, deTextMn_, deNumMn_}) {
    option->setCheckable(true);
    option->setChecked(true);
  }
  keysMn_ = action("keysMn", QStringLiteral("&Consistent Replacements…"));
  shiftDatesMn_ = action("shiftDatesMn", QStringLiteral("&Shift Dates per Person"));
  shiftDatesMn_->setCheckable(true);
  // The rules of the next run, one at a time.
  asSpecifiedMn_ = action("asSpecifiedMn", QStringLiteral("&As specified"));
  safeHarborMn_ = action("safeHarborMn", QStringLiteral("&HIPAA Safe Harbor"));
  auto* profiles = new QActionGroup(this);
  for (QAction* profile : {asSpecifiedMn_, safeHarborMn_}) {
    profile->setCheckable(true);
    profiles->addAction(profile);
  }
  asSpecifiedMn_->setChecked(true);
  connect(profiles, &QActionGroup::triggered, this, &MainWindow::profileChosen);
  connect(shiftDatesMn_, &QAction::toggled, this, &MainWindow::showRules);
  // The profile replaces text and numbers alike: their check marks stand aside while it is
  // chosen, so that nobody believes they had both, and come back as they were.
  connect(safeHarborMn_, &QAction::toggled, this, [this](bool chosen) {
    for (QAction* kind : {deTextMn_, deNumMn_}) kind->setEnabled(!chosen);
  });
  aboutMn_ = action("aboutMn", QStringLiteral("&About"));
  imgList_ = {QIcon(QStringLiteral(":/icons/run.png")), QIcon(QStringLiteral(":/icons/cancel.png"))};
  runBtn_ = action("runBtn", QStringLiteral("Deidentify File"));
  runBtn_->setIcon(imgList_.at(0));
  cancelBtn_ = action("cancelBtn", QStringLiteral("Cancel"));
  cancelBtn_->setIcon(imgList_.at(1));

  for (QAction* a : {runMn_, runBtn_}) connect(a, &QAction::triggered, this, &MainWindow::runFile);
  for (QAction* a : {cancelMn_, cancelBtn_}) connect(a, &QAction::triggered, this, &MainWindow::cancel);
  connect(closeMn_, &QAction::triggered, this, &MainWindow::closingApp);
  connect(aboutMn_, &QAction::triggered, this, &MainWindow::showAbout);
  connect(keysMn_, &QAction::triggered, this, &MainWindow::chooseKey);
}

void MainWindow::createMenus() {
  menu_ = new QMenuBar(this);
  menu_->setObjectName(QStringLiteral("menu"));
  submF_ = menu_->addMenu(QStringLiteral("&File"));
  submF_->setObjectName(QStringLiteral("submF"));
  submF_->addActions({runMn_, cancelMn_});
  submF_->addSeparator();
  submF_->addAction(closeMn_);
  submO_ = menu_->addMenu(QStringLiteral("&Options"));
  submO_->setObjectName(QStringLiteral("submO"));
  submO_->addActions({outDateMn_, outTimeMn_});
  submO_->addSeparator();
  submO_->addActions({deTextMn_, deNumMn_});
  submO_->addSeparator();
  submO_->addActions({keysMn_, shiftDatesMn_});
  submO_->addSeparator();
  submP_ = submO_->addMenu(QStringLiteral("&Profile"));
  submP_->setObjectName(QStringLiteral("submP"));
  submP_->addActions({asSpecifiedMn_, safeHarborMn_});
  submH_ = menu_->addMenu(QStringLiteral("&Help"));
  submH_->setObjectName(QStringLiteral("submH"));
  submH_->addAction(aboutMn_);
  // F10 opens the first menu, as in the system's own programs; the arrow keys go on from there.
  connect(new QShortcut(Qt::Key_F10, this), &QShortcut::activated, this,
          [this] { menu_->setActiveAction(submF_->menuAction()); });
}

void MainWindow::createToolBar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(16, 16));
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toolbar_->addAction(runBtn_);
  toolbar_->addSeparator();
  toolbar_->addAction(cancelBtn_);
  toolbar_->resize(toolbar_->sizeHint());
}

void MainWindow::createPanels() {
  panel_ = new StatusPanel(this);
  panel_->setObjectName(QStringLiteral("panel"));
  panel_->resize(200, 100);
  connect(panel_, &StatusPanel::filesDropped, this, &MainWindow::acceptFiles);

  hsplit_ = new SplitterBar(this);
  hsplit_->setObjectName(QStringLiteral("hsplit"));
  connect(hsplit_, &SplitterBar::dragged, this, &MainWindow::resizePanel);

  output_ = new QTreeWidget(this);
  output_->setObjectName(QStringLiteral("output"));
  output_->setHeaderLabels({QStringLiteral("Output File"), QStringLiteral("Segment Count")});
  output_->header()->setStretchLastSection(false);
  output_->setColumnWidth(0, 550);
  output_->setColumnWidth(1, 100);
  // The names take the width the count leaves, and are cut in the middle, where copies of
  // one folder differ, rather than at their end.
  output_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  output_->setTextElideMode(Qt::ElideMiddle);
  connect(output_, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* row) { openFolder_(rows_.at(std::size_t(output_->indexOfTopLevelItem(row))).File); });
  output_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(output_, &QWidget::customContextMenuRequested, this, &MainWindow::showRowMenu);
  output_->setRootIsDecorated(false);
  output_->setUniformRowHeights(true);
  output_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  output_->setSelectionBehavior(QAbstractItemView::SelectRows);
  output_->setAllColumnsShowFocus(true);
  // The selection stays as visible as with focus, so a row picked out keeps standing out.
  QPalette palette = output_->palette();
  for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  output_->setPalette(palette);

  // What the next run will do, where the eye falls after a run: under its rows.
  status_ = new QStatusBar(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setSizeGripEnabled(false);
  rules_ = new QLabel(status_);
  rules_->setObjectName(QStringLiteral("rules"));
  status_->addWidget(rules_);
}

void MainWindow::createLayout() {
  dock_ = new DockLayout(this);
  dock_->setMenuBar(menu_);
  dock_->addTop(toolbar_);
  dock_->addTop(panel_);
  dock_->addTop(hsplit_);
  dock_->addBottom(status_);
  dock_->setFill(output_);
}

void MainWindow::connectRuns() {
  connect(&runs_, &Runs::fileWritten, this, &MainWindow::addRow);
  connect(&runs_, &Runs::finished, this,
          [this](const RunOutcome& outcome) { setRunning(false, outcome.msg, outcome.isErr); });
  connect(&runs_, &Runs::stopped, this, &MainWindow::closed);
}

void MainWindow::placeOnScreen() {
  create();  // the frame that the window system adds is known once the native window exists
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect whole = screen->geometry();
  const QRect free = screen->availableGeometry();
  // Centred on the whole screen, taskbar included, at its own size; the sizes count the frame.
  QRect outer(whole.x() + whole.width() / 2 - kOuterSize.width() / 2,
              whole.y() + whole.height() / 2 - kOuterSize.height() / 2, kOuterSize.width(), kOuterSize.height());
  // Where that leaves part of it off the area free of panels (a small screen, a large scale,
  // which would put the title bar out of reach), it takes at most that area and is centred there.
  if (!free.contains(outer)) {
    outer.setSize(kOuterSize.boundedTo(free.size()));
    outer.moveCenter(free.center());
  }
  resize(outer.size().shrunkBy(windowHandle()->frameMargins()));
  move(outer.topLeft());
}

void MainWindow::showAbout() {
  QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), kAbout, QMessageBox::Ok, this);
  box.exec();
}

void MainWindow::chooseKey() {
  auto* dialog = new KeyDialog(keys_, chooseKey_, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &KeyDialog::changed, this, &MainWindow::keyChanged);
  dialog->open();
}

void MainWindow::keyChanged() {
  // Dates move by days drawn from the key: without one there is nothing to shift by.
  shiftDatesMn_->setEnabled(keys_.key() != nullptr);
  keysMn_->setToolTip(keys_.describe());
  showRules();
}

// "Open with" starts the program afresh, and its files run at once: the profile a user chose
// holds from one start to the next, as the key does.
void MainWindow::restoreProfile() {
  if (programSettings()->value(kProfileSetting).toString() == kSafeHarborName) safeHarborMn_->setChecked(true);
}

void MainWindow::profileChosen() {
  programSettings()->setValue(kProfileSetting, safeHarborMn_->isChecked() ? kSafeHarborName : kAsSpecifiedName);
  showRules();
}

void MainWindow::showRules() {
  const QAction* profile = safeHarborMn_->isChecked() ? safeHarborMn_ : asSpecifiedMn_;
  QString rules = QStringLiteral("Rules: %1 · Key: %2").arg(QString(profile->text()).remove(u'&'), keys_.brief());
  if (shiftDatesMn_->isEnabled() && shiftDatesMn_->isChecked()) rules += QStringLiteral(" · Dates shifted per person");
  rules_->setText(rules);
}

void MainWindow::resizePanel(int dy) {
  // The drag sets no bounds of its own; a height below zero has no meaning, so it stops there.
  panel_->resize(panel_->width(), std::max(0, panel_->height() + dy));
  dock_->invalidate();
  dock_->activate();
}

void MainWindow::setRunning(bool running, const QString& msg, bool isErr) {
  runBtn_->setEnabled(!running);
  runMn_->setEnabled(!running);
  cancelBtn_->setEnabled(running);
  cancelMn_->setEnabled(running);
  panel_->setMessage(msg, isErr);
}

void MainWindow::runFile() {
  const QString path = chooseFile_(this);
  if (!path.isEmpty()) run({pathToCore(path)});
}

void MainWindow::acceptFiles(const QByteArrayList& paths) { run(paths); }

void MainWindow::takeHandedFiles(const QByteArrayList& paths) {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
  if (!paths.isEmpty()) acceptFiles(paths);
}

void MainWindow::cancel() { runs_.cancelNewest(); }

void MainWindow::closingApp() {
  // Gone at once, so that a stalled run cannot hold the window on screen; the program ends
  // on closed(), which follows the runs' stopped().
  hide();
  runs_.stopAll();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // closingApp decides when the program ends
  closingApp();
}

void MainWindow::run(const QByteArrayList& files) {
  setRunning(true, QStringLiteral("Running. Please wait..."), false);
  const bool safeHarbor = safeHarborMn_->isChecked();
  deidentify::Options opt{.DeText = safeHarbor || deTextMn_->isChecked(),
                          .DeNum = safeHarbor || deNumMn_->isChecked(),
                          .DateFile = outDateMn_->isChecked(),
                          .TimeFile = outTimeMn_->isChecked(),
                          .profile = safeHarbor ? deidentify::Profile::SafeHarbor : deidentify::Profile::AsSpecified,
                          // Every row says what stayed in its copy, at the cost of the
                          // default rules' fast walk.
                          .CountKept = true};
  // The run's thread holds the key, which the window may let go meanwhile.
  std::shared_ptr<const deidentify::Key> key = keys_.key();
  opt.key = key.get();
  opt.ShiftDates = key != nullptr && shiftDatesMn_->isChecked();
  runs_.start(files, opt, std::move(key));
}

void MainWindow::addRow(const ListItem& item) {
  rows_.push_back(item);
  auto* row = new QTreeWidgetItem(output_, item.Text());
  QStringList notes;
  for (const QString& note : {item.Kept, item.Incomplete}) {
    if (!note.isEmpty()) notes << note;
  }
  if (notes.isEmpty()) return;
  row->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
  row->setToolTip(0, notes.join(QLatin1Char('\n')));
}

void MainWindow::showRowMenu(const QPoint& pos) {
  QTreeWidgetItem* row = output_->itemAt(pos);
  if (row == nullptr) return;
  const ListItem& item = rows_.at(std::size_t(output_->indexOfTopLevelItem(row)));
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("rowMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto entry = [menu](const char* name, const QString& text, auto act) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, menu, act);
  };
  entry("showInFolderMn", QStringLiteral("&Show in Folder"), [this, item] { openFolder_(item.File); });
  entry("copyPathMn", QStringLiteral("&Copy Path"),
        [item] { QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(item.File)); });
  entry("whatStayedMn", QStringLiteral("&What Stayed…"), [this, item] { showWhatStayed(item); });
  menu->popup(output_->viewport()->mapToGlobal(pos));
}

void MainWindow::showWhatStayed(const ListItem& item) {
  auto* dialog = new WhatStayedDialog(item.File, item.review, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
}

}  // namespace edi::gui
