/*
 * Runs a resizable dialog that hosts pages either as a tabbed sheet with OK, Cancel, Apply and
 * Help, or as a wizard with Back, Next or Finish, Cancel and Help and an optional header band.
 * Pages are added first. The first time the sheet becomes visible, Start builds the controls, lays
 * them out around the largest page's template size, and records each control's rectangle and the
 * client size as the base for later resizes. After that, every resize moves the controls through
 * the selected resize map segment and repositions the active page. Every page change goes through
 * SwitchTo, where the old page may refuse to leave and the new one may refuse to become active.
 */
#include "controls/ResizablePropertySheet.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include "controls/Bitmaps.h"
#include "controls/ControlId.h"
#include "controls/DialogUnits.h"
#include "engine/records/Messages.h"

namespace controls {

namespace {

// Dialog-unit sizes of the sheet's buttons and spacing.
constexpr int kButtonWidthDlu = 50;
constexpr int kButtonHeightDlu = 14;
constexpr int kButtonGapDlu = 4;
constexpr int kMarginDlu = 7;
// Unlike the dialog-unit sizes above, these two are in pixels: the height of a wizard separator
// line and the gap between the tab frame and the page.
constexpr int kLineHeight = 2;
constexpr int kTabPageMargin = 4;

// Header texts: the title from the left, the subtitle indented below it.
constexpr int kHeaderTitleLeft = 22;
constexpr int kHeaderSubTitleLeft = 44;
constexpr int kHeaderTop = 10;
// Pixel gap around the header bitmap, also kept between the texts and the bitmap.
constexpr int kHeaderBitmapMargin = 8;

// A function-local static: one help handler for all sheets, which SetHelpHandler replaces.
CResizablePropertySheet::HelpHandler& Handler() {
  static CResizablePropertySheet::HelpHandler handler;
  return handler;
}

// The tab control: a row of tabs over a framed area. The pages are the sheet's
// children, placed inside it below the tab row.
class SheetTabControl : public QWidget {
 public:
  // The bar draws no base line of its own, because paintEvent draws the frame under it. Tabs keep
  // their natural width and scroll when they do not fit.
  explicit SheetTabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
  }
  QTabBar* Bar() const { return bar_; }
  int RowHeight() const { return bar_->sizeHint().height(); }
  // The bottom of a tab item in the control's coordinates.
  int ItemBottom(int index) const {
    const QRect item = bar_->tabRect(index);
    return bar_->y() + (item.isValid() ? item.y() + item.height() : bar_->height());
  }

 protected:
  void resizeEvent(QResizeEvent*) override { bar_->setGeometry(0, 0, width(), RowHeight()); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame option;
    option.initFrom(this);
    const int top = RowHeight();
    // The frame starts one pixel above the tab row's bottom. The selected tab's rectangle goes
    // with it, so the style can shape the frame around that tab.
    option.rect = QRect(0, top - 1, width(), height() - top + 1);
    option.shape = QTabBar::RoundedNorth;
    option.tabBarSize = bar_->size();
    option.tabBarRect = bar_->geometry();
    option.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
  }

 private:
  QTabBar* bar_;
};

// Unchecked cast: it is valid only for the widget registered under kSheetTabControlId.
SheetTabControl* AsTabControl(QWidget* widget) { return static_cast<SheetTabControl*>(widget); }

}  // namespace

void CResizablePropertySheet::SetHelpHandler(HelpHandler handler) { Handler() = std::move(handler); }

CResizablePropertySheet::CResizablePropertySheet(const QString& title, int startPage, QWidget* parent,
                                                 bool composited, bool wizard)
    : QDialog(parent), startPage_(startPage), composited_(composited) {
  setWindowTitle(title);
  // A sizing frame with minimise and maximise boxes.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  // Wizard mode must be set before the first show, because BuildControls reads wizard_.
  if (wizard) SetWizardMode();
}

CResizablePropertySheet::~CResizablePropertySheet() = default;

void CResizablePropertySheet::SetWizardMode() {
  // Wizards use segment 1 of the sheet's resize map; ApplyResizeMap reads from resizeMapStart_.
  SelectResizeMapSegment(1);
  wizard_ = true;
  wizard97_ = false;
}

void CResizablePropertySheet::SetWizard97Mode(int headerBitmapId) {
  SelectResizeMapSegment(1);
  wizard_ = true;
  wizard97_ = true;
  // The bitmap id is only stored here; BuildControls loads it.
  headerBitmapId_ = headerBitmapId;
}

void CResizablePropertySheet::SelectResizeMapSegment(int n) {
  resizeMapStart_ = controls::SelectResizeMapSegment(SheetResizeMap(), n, resizeMapStart_);
}

void CResizablePropertySheet::AddPage(CResizablePropertyPage* page) {
  // A null or already added page is ignored. The modified_ flags run parallel to pages_, one per
  // index.
  if (!page || pages_.contains(page)) return;
  page->sheet_ = this;
  page->setParent(this);
  page->hide();
  pages_.append(page);
  modified_.append(false);
  // A tab is added here only once the tab control exists. Before Start, BuildControls adds tabs
  // for all the pages.
  if (auto* tabs = SheetControl(kSheetTabControlId)) AsTabControl(tabs)->Bar()->addTab(page->Title());
}

CResizablePropertyPage* CResizablePropertySheet::Page(int index) const {
  // Any index out of range gives null, so ActivePage is null while current_ is -1.
  return index >= 0 && index < pages_.size() ? pages_[index] : nullptr;
}

int CResizablePropertySheet::PageIndex(const CResizablePropertyPage* page) const {
  return static_cast<int>(pages_.indexOf(const_cast<CResizablePropertyPage*>(page)));
}

CResizablePropertyPage* CResizablePropertySheet::ActivePage() const { return Page(current_); }

bool CResizablePropertySheet::SetActivePage(int index) {
  // Before Start, a valid index is only recorded as the start page. Afterwards the switch asks the
  // current page to leave first.
  if (!started_) {
    if (index < 0 || index >= pages_.size()) return false;
    startPage_ = index;
    return true;
  }
  return SwitchTo(index, true);
}

bool CResizablePropertySheet::SetActivePage(CResizablePropertyPage* page) { return SetActivePage(PageIndex(page)); }

void CResizablePropertySheet::SetWizardButtons(int flags) {
  wizardButtons_ = flags;
  // Before Start, UpdateWizardButtons returns at once, and Start applies the stored flags later.
  UpdateWizardButtons();
}

void CResizablePropertySheet::SetModified(CResizablePropertyPage* page, bool changed) {
  const int index = PageIndex(page);
  if (index < 0) return;
  // Apply stays enabled while any page is marked modified.
  modified_[index] = changed;
  UpdateApply();
}

void CResizablePropertySheet::PressButton(int button) {
  // Button numbers 0 to 6 are Back, Next, Finish, OK, Apply, Cancel and Help.
  static const int kIds[] = {kWizardBackId, kWizardNextId, kWizardFinishId, kSheetOkId,
                             kSheetApplyId, kSheetCancelId, kSheetHelpId};
  if (button < 0 || button >= static_cast<int>(std::size(kIds))) return;
  const int id = kIds[button];
  // The click is queued, so it runs after the current handler returns. An absent, disabled or
  // hidden button gets no click, for example Back on a tabbed sheet.
  QMetaObject::invokeMethod(
      this,
      [this, id] {
        auto* pushButton = qobject_cast<QPushButton*>(SheetControl(id));
        if (pushButton && pushButton->isEnabled() && !pushButton->isHidden()) pushButton->click();
      },
      Qt::QueuedConnection);
}

int CResizablePropertySheet::DoModal() { return exec(); }

void CResizablePropertySheet::Create() { show(); }

QRect CResizablePropertySheet::PageRect(const CResizablePropertyPage* page) const {
  // The rectangle is empty before Start. A wizard page lies between its two lines, and a page
  // whose property value is 1 is placed as exterior. A tabbed page is placed from the tab
  // control's geometry and the bottom of its own tab.
  if (!page || !started_) return {};
  if (wizard_) {
    const QWidget* upper = SheetControl(kWizardHeaderLineId);
    const QWidget* lower = SheetControl(kWizardButtonLineId);
    const int upperTop = upper ? upper->y() : 0;
    const int lowerTop = lower ? lower->y() : height();
    const bool exterior = page->property(kIsExteriorProperty).toInt() == 1;
    return WizardPageRect(size(), upperTop, lowerTop, exterior, InteriorLeft(), InteriorMargin());
  }
  const QWidget* tabs = SheetControl(kSheetTabControlId);
  if (!tabs) return {};
  return TabbedPageRect(tabs->geometry(), AsTabControl(const_cast<QWidget*>(tabs))->ItemBottom(PageIndex(page)));
}

void CResizablePropertySheet::GrowToFit(CResizablePropertyPage* page) {
  // A tabbed sheet shows what its page holds whole (a drive's long name, a path):
  // it grows when the page's content needs more than its place, up to the screen.
  if (wizard_ || !page || !started_) return;
  const QRect area = PageRect(page);
  if (!area.isValid()) return;
  const QSize need = page->minimumSizeHint();
  // The sheet grows by each shortfall: a page needing 420x300 in a 400x310 area grows the sheet 20
  // wide and 0 tall. The result is capped at the screen's available size, and expandedTo means the
  // sheet never shrinks.
  QSize grown = size() + QSize(std::max(0, need.width() - area.width()), std::max(0, need.height() - area.height()));
  if (const QScreen* screen = this->screen()) grown = grown.boundedTo(screen->availableGeometry().size());
  if (grown.width() > width() || grown.height() > height()) resize(grown.expandedTo(size()));
}

void CResizablePropertySheet::PositionPage(CResizablePropertyPage* page) {
  if (!page) return;
  const QRect rect = PageRect(page);
  // With an invalid rectangle, the page stays where it is.
  if (rect.isValid()) page->setGeometry(rect);
}

void CResizablePropertySheet::setVisible(bool visible) {
  // Start runs once, before the first show, whether that show comes from exec (DoModal) or show
  // (Create).
  if (visible && !started_) Start();
  QDialog::setVisible(visible);
}

void CResizablePropertySheet::Start() {
  started_ = true;
  BuildControls();
  // The page area fits the largest page.
  QSize interior(0, 0);
  QSize exterior(0, 0);
  for (const CResizablePropertyPage* page : pages_) {
    const QSize size = page->TemplateSize();
    // In a wizard, exterior pages are measured apart from the interior ones.
    if (wizard_ && page->IsExterior()) exterior = exterior.expandedTo(size);
    else interior = interior.expandedTo(size);
  }
  if (wizard_) {
    // Room for an exterior page: as wide as the sheet, down to the lower line.
    LayOutControls(interior);
    const QWidget* lower = SheetControl(kWizardButtonLineId);
    const QSize need(exterior.width() - width(), exterior.height() - (lower ? lower->y() : 0));
    if (need.width() > 0 || need.height() > 0) {
      LayOutControls(interior + QSize(std::max(0, need.width()), std::max(0, need.height())));
    }
  } else {
    LayOutControls(interior);
  }
  UpdateWizardButtons();
  UpdateApply();
  if (!pages_.isEmpty()) {
    // The start page is clamped into range. If it refuses, each page from 0 on is tried until one
    // accepts; if none does, no page is active.
    const int start = std::clamp(startPage_, 0, static_cast<int>(pages_.size()) - 1);
    if (!SwitchTo(start, false)) {
      for (int i = 0; i < pages_.size() && !SwitchTo(i, false); ++i) {
      }
    }
  }
}

QPushButton* CResizablePropertySheet::AddButton(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  SetControlId(button, id);
  // Auto-default is off, so only the button made default explicitly reacts to Enter. Each control
  // goes into controls_, where SheetControl and the resize map find it.
  button->setAutoDefault(false);
  controls_.insert(id, button);
  return button;
}

void CResizablePropertySheet::BuildControls() {
  if (wizard_) {
    connect(AddButton(kWizardBackId, tr("< &Back")), &QPushButton::clicked, this, &CResizablePropertySheet::OnBack);
    connect(AddButton(kWizardNextId, tr("&Next >")), &QPushButton::clicked, this, &CResizablePropertySheet::OnNext);
    connect(AddButton(kWizardFinishId, tr("Finish")), &QPushButton::clicked, this, &CResizablePropertySheet::OnFinish);
    connect(AddButton(kSheetCancelId, tr("Cancel")), &QPushButton::clicked, this, &CResizablePropertySheet::reject);
    connect(AddButton(kSheetHelpId, tr("Help")), &QPushButton::clicked, this, &CResizablePropertySheet::OnHelpButton);
    // Two sunken lines; the one under the header shows only in Wizard97 mode.
    for (int id : {kWizardHeaderLineId, kWizardButtonLineId}) {
      auto* line = new QFrame(this);
      line->setFrameShape(QFrame::HLine);
      line->setFrameShadow(QFrame::Sunken);
      SetControlId(line, id);
      controls_.insert(id, line);
    }
    SheetControl(kWizardHeaderLineId)->setVisible(wizard97_);
    if (wizard97_) headerBitmap_ = Bitmap(headerBitmapId_);
  } else {
    auto* tabs = new SheetTabControl(this);
    SetControlId(tabs, kSheetTabControlId);
    controls_.insert(kSheetTabControlId, tabs);
    for (const CResizablePropertyPage* page : pages_) tabs->Bar()->addTab(page->Title());
    // Tab changes by the user go to OnTabSelected, which may undo them.
    connect(tabs->Bar(), &QTabBar::currentChanged, this, &CResizablePropertySheet::OnTabSelected);
    auto* ok = AddButton(kSheetOkId, tr("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CResizablePropertySheet::OnOk);
    connect(AddButton(kSheetCancelId, tr("Cancel")), &QPushButton::clicked, this, &CResizablePropertySheet::reject);
    connect(AddButton(kSheetApplyId, tr("&Apply")), &QPushButton::clicked, this,
            [this] { OnApplyNow(); });
    connect(AddButton(kSheetHelpId, tr("Help")), &QPushButton::clicked, this, &CResizablePropertySheet::OnHelpButton);
  }
  // F1 is the Help button, wherever the focus lies in the sheet.
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  f1->setContext(Qt::WindowShortcut);
  connect(f1, &QShortcut::activated, this, [this] {
    // On a tabbed sheet without help, F1 does nothing, matching the hidden Help button.
    if (wizard_ || hasHelp_) OnHelpButton();
  });
}

void CResizablePropertySheet::LayOutControls(QSize pageArea) {
  const DialogBaseUnits units = BaseUnitsOf(font());
  const QSize button = DluToPixels(units, kButtonWidthDlu, kButtonHeightDlu);
  const int gap = DluToPixelsX(units, kButtonGapDlu);
  const int marginX = DluToPixelsX(units, kMarginDlu);
  const int marginY = DluToPixelsY(units, kMarginDlu);
  QSize client;

  if (wizard_) {
    if (wizard97_) {
      QFont bold = font();
      bold.setBold(true);
      // Header text height is the top offset, the bold title line, 3 px, two lines of normal text
      // and then 6 px. The bitmap plus its margins wins when it is taller.
      const int text = kHeaderTop + QFontMetrics(bold).height() + 3 + 2 * QFontMetrics(font()).lineSpacing() + 6;
      headerHeight_ = std::max(text, headerBitmap_.isNull() ? 0 : headerBitmap_.height() + 2 * kHeaderBitmapMargin);
    } else {
      headerHeight_ = 0;
    }
    const int left = InteriorLeft();
    const int margin = InteriorMargin();
    // Four button widths for five buttons, because Next and Finish share a slot. There are two
    // gaps, because Back touches Next.
    const int buttonsWidth = 4 * button.width() + 2 * gap;
    const int width = std::max(left + pageArea.width() + margin, buttonsWidth + 2 * marginX);
    // The lower line sits below the header, with a margin, the page area and another margin.
    const int lowerTop = headerHeight_ + margin + pageArea.height() + margin;
    const int buttonTop = lowerTop + kLineHeight + marginY;
    client = QSize(width, buttonTop + button.height() + marginY);
    SheetControl(kWizardHeaderLineId)->setGeometry(0, headerHeight_, width, kLineHeight);
    SheetControl(kWizardButtonLineId)->setGeometry(0, lowerTop, width, kLineHeight);
    // From the right: Help, Cancel, then Next (or Finish in its place) and Back.
    int x = width - marginX - button.width();
    SheetControl(kSheetHelpId)->setGeometry(QRect(QPoint(x, buttonTop), button));
    x -= gap + button.width();
    SheetControl(kSheetCancelId)->setGeometry(QRect(QPoint(x, buttonTop), button));
    x -= gap + button.width();
    SheetControl(kWizardNextId)->setGeometry(QRect(QPoint(x, buttonTop), button));
    SheetControl(kWizardFinishId)->setGeometry(QRect(QPoint(x, buttonTop), button));
    // Back sits directly left of Next, with no gap.
    x -= button.width();
    SheetControl(kWizardBackId)->setGeometry(QRect(QPoint(x, buttonTop), button));
  } else {
    auto* tabs = AsTabControl(SheetControl(kSheetTabControlId));
    const int buttonsWidth = 4 * button.width() + 3 * gap;
    const int tabWidth = std::max(pageArea.width() + 2 * kTabPageMargin, buttonsWidth);
    const int tabHeight = tabs->RowHeight() + pageArea.height() + 2 * kTabPageMargin;
    const int width = marginX + tabWidth + marginX;
    const int buttonTop = marginY + tabHeight + marginY;
    client = QSize(width, buttonTop + button.height() + marginY);
    tabs->setGeometry(marginX, marginY, tabWidth, tabHeight);
    // OK, Cancel, Apply and Help from left to right, at the right edge.
    int x = width - marginX - button.width();
    for (int id : {kSheetHelpId, kSheetApplyId, kSheetCancelId, kSheetOkId}) {
      // The loop places buttons from right to left, so they read OK, Cancel, Apply and Help. A
      // hidden Apply or Help takes no slot, and the buttons left of it move right.
      const bool left = (id == kSheetApplyId && noApplyNow_) || (id == kSheetHelpId && !hasHelp_);
      SheetControl(id)->setHidden(left);
      if (left) continue;
      SheetControl(id)->setGeometry(QRect(QPoint(x, buttonTop), button));
      x -= gap + button.width();
    }
  }

  // These rectangles and this client size are the base that ApplyResizeMap works from. Each layout
  // call replaces them, and Start may call it twice.
  initialClient_ = client;
  initialRects_.clear();
  for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) initialRects_.insert(it.key(), it.value()->geometry());
  resize(client);
}

void CResizablePropertySheet::ApplyResizeMap() {
  if (!started_) return;
  // A control with two entries follows both.
  QMap<int, int> flags;
  for (const ResizeMapEntry& entry : ResizeMapSection(SheetResizeMap(), resizeMapStart_)) {
    flags[entry.controlId] |= entry.flags;
  }
  for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
    QWidget* control = SheetControl(it.key());
    // Controls that were not built, or have no recorded rectangle, are skipped. Each geometry is
    // computed from the initial rectangle, so it depends only on the current size.
    if (!control || !initialRects_.contains(it.key())) continue;
    control->setGeometry(ApplyResizeFlags(initialRects_.value(it.key()), initialClient_, size(), it.value()));
  }
}

bool CResizablePropertySheet::SwitchTo(int index, bool killCurrent) {
  if (index < 0 || index >= pages_.size()) return false;
  // Order: range check, and a switch to the current page succeeds at once. The old page may veto
  // when killCurrent is set. If the target refuses OnSetActive, the old page stays current and
  // visible, although it has already had OnKillActive.
  if (index == current_) return true;
  CResizablePropertyPage* target = pages_[index];
  if (killCurrent && current_ >= 0 && !pages_[current_]->OnKillActive()) return false;
  target->Initialize();
  // The page is placed before it hears that it becomes active.
  GrowToFit(target);
  PositionPage(target);
  if (!target->OnSetActive()) return false;
  if (CResizablePropertyPage* old = ActivePage()) old->hide();
  current_ = index;
  target->show();
  target->raise();
  if (auto* tabs = SheetControl(kSheetTabControlId)) {
    QTabBar* bar = AsTabControl(tabs)->Bar();
    // Blocked so that setting the tab does not re-enter OnTabSelected.
    const QSignalBlocker block(bar);
    bar->setCurrentIndex(index);
    tabs->update();
  }
  // Repaints the header band, which is an empty region when headerHeight_ is 0.
  update(0, 0, width(), headerHeight_);
  return true;
}

void CResizablePropertySheet::UpdateWizardButtons() {
  if (!wizard_ || !started_) return;
  auto* back = qobject_cast<QPushButton*>(SheetControl(kWizardBackId));
  auto* next = qobject_cast<QPushButton*>(SheetControl(kWizardNextId));
  auto* finish = qobject_cast<QPushButton*>(SheetControl(kWizardFinishId));
  // The casts are not checked, and the function returns early before Start, which builds all three
  // buttons.
  back->setEnabled(wizardButtons_ & PSWIZB_BACK);
  // Finish takes the place of Next when it is asked for.
  const bool showFinish = wizardButtons_ & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH);
  finish->setHidden(!showFinish);
  finish->setEnabled(wizardButtons_ & PSWIZB_FINISH);
  next->setHidden(showFinish);
  next->setEnabled(wizardButtons_ & PSWIZB_NEXT);
  (showFinish ? finish : next)->setDefault(true);
  (showFinish ? next : finish)->setDefault(false);
}

void CResizablePropertySheet::UpdateApply() {
  // Does nothing on a wizard, which has no Apply button.
  if (auto* apply = SheetControl(kSheetApplyId)) apply->setEnabled(modified_.contains(true));
}

void CResizablePropertySheet::OnPageInitialized() {
  // The sheet is centred once, on the first WM_PAGE_INITIALIZED event.
  if (centred_) return;
  centred_ = true;
  CenterOverParent();
}

void CResizablePropertySheet::CenterOverParent() {
  QRect area;
  // Centres on the owner window's frame, or on the screen's available area when there is no owner.
  // Adding pos() minus the frame's top-left turns the frame position back into a widget position.
  if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
    area = owner->frameGeometry();
  } else if (QScreen* screen = this->screen()) {
    area = screen->availableGeometry();
  }
  if (!area.isValid()) return;
  const QRect frame = frameGeometry();
  move(area.center() - QPoint(frame.width() / 2, frame.height() / 2) + (pos() - frame.topLeft()));
}

void CResizablePropertySheet::OnBack() {
  if (CResizablePropertyPage* page = ActivePage()) GoToWizardPage(page->OnWizardBack(), -1);
}

void CResizablePropertySheet::OnNext() {
  if (CResizablePropertyPage* page = ActivePage()) GoToWizardPage(page->OnWizardNext(), +1);
}

void CResizablePropertySheet::GoToWizardPage(int result, int direction) {
  // kWizardStay stays on the page, and kWizardGoOn moves one page in the given direction. Any
  // other value is a page's dialog id, and the last page with that id wins; an unknown id does
  // nothing.
  if (result == kWizardStay) return;
  int target = current_ + direction;
  if (result != kWizardGoOn) {
    target = -1;
    for (int i = 0; i < pages_.size(); ++i) {
      if (pages_[i]->DialogId() == result) target = i;
    }
    if (target < 0) return;
  }
  if (target < 0 || target >= pages_.size()) return;
  // The current page must accept leaving before any move.
  if (ActivePage() && !ActivePage()->OnKillActive()) return;
  // A page that refuses to become active is passed over in the same direction.
  while (target >= 0 && target < pages_.size()) {
    if (SwitchTo(target, false)) return;
    if (result != kWizardGoOn) return;
    target += direction;
  }
}

void CResizablePropertySheet::OnFinish() {
  CResizablePropertyPage* page = ActivePage();
  // Only OnWizardFinish can veto the close; the page gets no OnKillActive here.
  if (page && !page->OnWizardFinish()) return;
  done(QDialog::Accepted);
}

bool CResizablePropertySheet::OnApplyNow() {
  // The active page must accept leaving. Then each initialized page gets OnApply in index order,
  // and pages never shown are skipped.
  if (CResizablePropertyPage* page = ActivePage(); page && !page->OnKillActive()) return false;
  for (int i = 0; i < pages_.size(); ++i) {
    if (!pages_[i]->IsInitialized()) continue;
    const int result = pages_[i]->OnApply();
    // A refusing page is brought to the front and the pages after it are not applied. Any other
    // result except kApplyAccepted stops the same way but stays on the current page.
    if (result == kApplyRefused) {
      SwitchTo(i, false);
      return false;
    }
    if (result != kApplyAccepted) return false;
  }
  // Only when every page accepts are the modified flags cleared and Apply greyed.
  for (bool& changed : modified_) changed = false;
  UpdateApply();
  return true;
}

void CResizablePropertySheet::OnOk() {
  if (!OnApplyNow()) return;
  done(QDialog::Accepted);
}

void CResizablePropertySheet::OnHelpButton() {
  if (CResizablePropertyPage* page = ActivePage()) page->OnHelp();
}

void CResizablePropertySheet::RunHelp(CResizablePropertyPage* page) {
  const HelpHandler& handler = Handler();
  // Without a handler, Help does nothing. The command is 0 on a wizard and kSheetHelpCommand on a
  // tabbed sheet.
  if (!handler) return;
  // The page goes with the command: one that names its own topic opens it.
  handler(wizard_ ? 0 : kSheetHelpCommand, page);
}

void CResizablePropertySheet::OnTabSelected(int index) {
  if (SwitchTo(index, true)) return;
  // When the switch is refused, the tab bar is put back on the current page, with its signals
  // blocked.
  auto* bar = AsTabControl(SheetControl(kSheetTabControlId))->Bar();
  const QSignalBlocker block(bar);
  bar->setCurrentIndex(current_);
}

void CResizablePropertySheet::accept() {
  // Enter and other accepts go through the same checks as the Finish or OK button, rather than
  // closing at once.
  if (wizard_) OnFinish();
  else OnOk();
}

void CResizablePropertySheet::reject() {
  // Every page shown at least once is reset before the sheet closes as rejected.
  for (CResizablePropertyPage* page : pages_) {
    if (page->IsInitialized()) page->OnReset();
  }
  done(QDialog::Rejected);
}

void CResizablePropertySheet::done(int result) {
  QDialog::done(result);
  // sheetClosed fires once per showing: a second done before the next show emits nothing, and
  // showEvent clears the flag.
  if (closedSignalled_) return;
  closedSignalled_ = true;
  emit sheetClosed();
}

bool CResizablePropertySheet::event(QEvent* event) {
  // The page-initialized event is consumed here and never reaches QDialog.
  if (event->type() == static_cast<QEvent::Type>(WM_PAGE_INITIALIZED)) {
    OnPageInitialized();
    return true;
  }
  return QDialog::event(event);
}

void CResizablePropertySheet::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Controls move first, so PositionPage reads the moved lines or tab control.
  ApplyResizeMap();
  PositionPage(ActivePage());
  update(0, 0, width(), headerHeight_);
}

void CResizablePropertySheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  closedSignalled_ = false;
  // The size after the first layout becomes the minimum, so the sheet cannot shrink below its
  // initial layout.
  if (!minimumSet_) {
    minimumSet_ = true;
    setMinimumSize(size());
  }
}

void CResizablePropertySheet::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // Only Wizard97 sheets draw the header band. The bitmap is right-aligned and vertically centred,
  // and the title and subtitle stop a margin left of it.
  if (!wizard97_ || headerHeight_ <= 0) return;
  QPainter painter(this);
  const QRect header(0, 0, width(), headerHeight_);
  painter.fillRect(header, palette().color(QPalette::Base));
  int textRight = width() - kHeaderBitmapMargin;
  if (!headerBitmap_.isNull()) {
    const QPoint at(width() - kHeaderBitmapMargin - headerBitmap_.width(), (headerHeight_ - headerBitmap_.height()) / 2);
    painter.drawPixmap(at, headerBitmap_);
    textRight = at.x() - kHeaderBitmapMargin;
  }
  const CResizablePropertyPage* page = ActivePage();
  if (!page) return;
  painter.setPen(palette().color(QPalette::Text));
  QFont bold = font();
  bold.setBold(true);
  const QFontMetrics boldMetrics(bold);
  painter.setFont(bold);
  // The bold title is elided to fit, and its width is clamped at 0 when the bitmap leaves no room.
  const QRect title(kHeaderTitleLeft, kHeaderTop, std::max(0, textRight - kHeaderTitleLeft), boldMetrics.height());
  painter.drawText(title, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                   boldMetrics.elidedText(page->HeaderTitle(), Qt::ElideRight, title.width()));
  painter.setFont(font());
  // The subtitle runs from 4 px under the title to 6 px above the header's bottom, indented and
  // word-wrapped.
  const QRect subTitle(kHeaderSubTitleLeft, title.bottom() + 4, std::max(0, textRight - kHeaderSubTitleLeft),
                       headerHeight_ - title.bottom() - 6);
  painter.drawText(subTitle, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, page->HeaderSubTitle());
}

}  // namespace controls
