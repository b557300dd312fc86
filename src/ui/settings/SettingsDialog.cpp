// SPDX-License-Identifier: MIT
#include "ui/settings/SettingsDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/Dialogs.h"
#include "app/Directories.h"
#include "app/Host.h"
#include "app/MailApp.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "store/Address.h"
#include "ui/settings/FontChooser.h"
#include "ui/settings/SettingsPages.h"
#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// Shows the settings as a list of categories beside a stack of pages, which are built from the
// table SettingsPages() gives when they are first shown. Bindings tie the controls of a page to
// their settings: Fill copies the settings into the controls, Validate checks the typed text and
// Store writes the values back. This happens page by page, when another category is chosen or OK
// is pressed, so Cancel drops only the edits of the page in view. AfterChange then carries a
// changed value over to the running program.
constexpr int kLinePadding = 2;
constexpr int kIconPadding = 4;
constexpr int kIconTop = 6;
constexpr int kCaptionIndent = 2;
constexpr int kSecondsPerMinute = 60;
constexpr int kButtonMinimumChars = 24;
constexpr int kDialogWidthChars = 96;
constexpr int kDialogHeightLines = 24;

// Read again on each call, so that measuring and painting follow a change made while the dialog is
// open.
bool CategoryIcons() { return GetIniShort(setting::ShowCategoryIcons) != 0; }

// One line per category: the icon centred over the caption, or the caption alone at the left.
class CategoryDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // With a font height of 16 and icons of 32 pixels a line is 16 + 2 + 32 + 4 = 54 high, or 18
  // without icons. The width leaves room for an icon even when none is shown.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    int height = option.fontMetrics.height() + kLinePadding;
    if (CategoryIcons()) height += IconSize() + kIconPadding;
    int width = option.fontMetrics.horizontalAdvance(index.data().toString()) + 4 * kCaptionIndent;
    return {std::max(width, IconSize() + kIconPadding), height};
  }

  // The base class is not called, so the background and the text colour of a selected line must be
  // set here.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter->setPen(selected ? palette.highlightedText().color() : palette.text().color());
    QString caption = index.data().toString();
    if (!CategoryIcons()) {
      QRect text = option.rect.adjusted(kCaptionIndent, 0, 0, 0);
      painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
      return;
    }
    QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    int size = IconSize();
    QRect iconRect(option.rect.left() + (option.rect.width() - size) / 2, option.rect.top() + kIconTop, size, size);
    icon.paint(painter, iconRect);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. In a line of 54 rows
    // the icon covers rows 6 to 37, and the caption gets the 16 rows from 38 to 53.
    QRect below(option.rect.left(), iconRect.bottom() + 1, option.rect.width(), option.rect.bottom() - iconRect.bottom());
    painter->drawText(below, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, caption);
  }

 private:
  static int IconSize() { return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize); }
};

// A font button shows the face and the size joined by a comma.
QString FontCaption(int face, int size) { return text::Setting(face) + ',' + text::Setting(size); }

// The caption split at its last comma: the face before it, the size after it.
std::pair<QString, QString> SplitFontCaption(const QString& caption) {
  // The last comma is used because a face name may hold one itself: "Foo, Bar,12" gives "Foo, Bar"
  // and "12". Without a comma the size is empty.
  qsizetype comma = caption.lastIndexOf(',');
  if (comma < 0) return {caption, QString()};
  return {caption.left(comma), caption.mid(comma + 1)};
}

// Gives the folder that holds the path, or the mail directory when no path is set yet.
QString DirectoryOf(const QString& path) {
  if (path.isEmpty()) return ShownPath(MailDirectory());
  return QFileInfo(path).absolutePath();
}

}  // namespace

// The field pointer is not owned and points into the table of pages, which must outlive the
// dialog. The control belongs to its page widget.
struct CSettingsDialog::Binding {
  const SettingsField* field = nullptr;
  int number = 0;
  QWidget* control = nullptr;
};

// `rows` is the next free grid row. `heading` is set only while a heading waits for the first
// control below it.
struct CSettingsDialog::Page {
  int category = 0;
  QWidget* widget = nullptr;
  std::vector<Binding> bindings;
  int rows = 0;
  QLabel* heading = nullptr;
};

// A category number indexes the table, the lines of the list and built_ alike, so all three must
// keep the same order and length.
int CSettingsDialog::CategoryCount() { return static_cast<int>(SettingsPages().size()); }

CSettingsDialog::CSettingsDialog(QWidget* parent, SettingsDialogOptions options)
    : QDialog(parent), options_(std::move(options)) {
  setWindowTitle(text::Load(toolstr::SettingsCaption));
  auto* outer = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* label = new QLabel(text::Load(toolstr::CategoryLabel), this);
  categories_ = new QListWidget(this);
  categories_->setObjectName(QStringLiteral("categories"));
  categories_->setItemDelegate(new CategoryDelegate(categories_));
  categories_->setUniformItemSizes(true);
  label->setBuddy(categories_);
  for (const SettingsPage& page : SettingsPages()) {
    auto* item = new QListWidgetItem(style()->standardIcon(page.icon), text::Load(page.caption), categories_);
    item->setData(Qt::AccessibleTextRole, item->text());
  }
  // The scroll bar's width is included, so that a vertical bar does not cover the captions.
  categories_->setFixedWidth(categories_->sizeHintForColumn(0) + 2 * categories_->frameWidth() +
                             style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  left->addWidget(label);
  left->addWidget(categories_);
  outer->addLayout(left);
  auto* right = new QVBoxLayout;
  pages_ = new QStackedWidget(this);
  right->addWidget(pages_, 1);
  buttons_ = new QDialogButtonBox(this);
  buttons_->addButton(text::Load(toolstr::OkButton), QDialogButtonBox::AcceptRole)->setDefault(true);
  buttons_->addButton(text::Load(toolstr::CancelButton), QDialogButtonBox::RejectRole);
  connect(buttons_, &QDialogButtonBox::accepted, this, &CSettingsDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &CSettingsDialog::reject);
  right->addWidget(buttons_);
  outer->addSpacing(fontMetrics().averageCharWidth());
  outer->addLayout(right, 1);

  // A negative category in the options means the one shown last. That stored number may not fit
  // the table, so a number outside it falls back to the first page.
  int first = options_.category >= 0 ? options_.category : GetIniShort(setting::LastSettingsCategory);
  if (first < 0 || first >= CategoryCount()) first = 0;
  ShowCategory(first);
  // Set before the signal is connected, so that the opening selection does not run the handler.
  categories_->setCurrentRow(first);
  // The list has already moved when this runs. If the page in view holds a bad value, the
  // selection is put back to it, with signals blocked so that this step does not call the handler
  // again.
  connect(categories_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && row != shown_ && !SelectCategory(row)) {
      QSignalBlocker block(categories_);
      categories_->setCurrentRow(shown_);
    }
  });
  categories_->setFocus();
  // Room for the longest page and several category lines, measured in the dialog's font.
  resize(sizeHint().expandedTo(
      QSize(fontMetrics().averageCharWidth() * kDialogWidthChars, fontMetrics().lineSpacing() * kDialogHeightLines)));
}

CSettingsDialog::~CSettingsDialog() = default;

int CSettingsDialog::CurrentCategory() const { return shown_; }

QWidget* CSettingsDialog::CurrentPage() const { return pages_->currentWidget(); }

// Leaving a page stores it at once. False means that the number is out of range or that the page
// in view failed its check; the page in view then stays and nothing is stored.
bool CSettingsDialog::SelectCategory(int category) {
  if (category < 0 || category >= CategoryCount()) return false;
  if (category == shown_) return true;
  if (Page* page = built_[static_cast<size_t>(shown_)].get()) {
    if (!Validate(*page)) return false;
    Store(*page);
  }
  ShowCategory(category);
  // The row already matches when the call came from the list; it differs when the category was
  // selected by code.
  if (categories_->currentRow() != category) {
    QSignalBlocker block(categories_);
    categories_->setCurrentRow(category);
  }
  return true;
}

// The page is built on its first showing and kept, but filled on each showing, so it also picks up
// settings changed from other pages.
void CSettingsDialog::ShowCategory(int category) {
  if (built_.empty()) built_.resize(static_cast<size_t>(CategoryCount()));
  auto& slot = built_[static_cast<size_t>(category)];
  if (!slot) {
    // The page is held by pointer because the click handlers made in AddField keep a reference to
    // it, so it must not move.
    slot = std::make_unique<Page>();
    slot->category = category;
    slot->widget = BuildPage(category);
    for (const SettingsField& field : SettingsPages()[static_cast<size_t>(category)].fields) AddField(*slot, field);
    // The stretch below the last row keeps the controls at the top of the page.
    static_cast<QGridLayout*>(slot->widget->layout())->setRowStretch(slot->rows, 1);
    pages_->addWidget(slot->widget);
  }
  Fill(*slot);
  pages_->setCurrentWidget(slot->widget);
  shown_ = category;
}

// ShowCategory and AddField cast the page's layout to a grid without a check, so it must stay one.
// Column 0 holds captions, column 1 takes the spare width and column 2 holds suffixes.
QWidget* CSettingsDialog::BuildPage(int category) {
  auto* widget = new QWidget(pages_);
  widget->setObjectName(text::Load(SettingsPages()[static_cast<size_t>(category)].caption));
  auto* grid = new QGridLayout(widget);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setColumnStretch(1, 1);
  return widget;
}

// Adds one table entry as the next row of the page. Entries must come in display order, since
// headings and radio groups depend on what precedes them.
void CSettingsDialog::AddField(Page& page, const SettingsField& field) {
  auto* grid = static_cast<QGridLayout*>(page.widget->layout());
  int row = page.rows++;
  QString label = field.label ? text::Load(field.label) : QString();
  // An entry names its setting by key or by number. An unknown key gives 0.
  int number = field.key ? SettingNumberByKey(field.key) : field.setting;
  if (field.kind == FieldKind::Heading) {
    page.heading = new QLabel(label, page.widget);
    grid->addWidget(page.heading, row, 0, 1, 3);
    return;
  }
  // The row is handed back, so an entry without a setting leaves no gap, and a waiting heading
  // goes on to the next control.
  if (number == 0) {
    --page.rows;
    return;
  }
  QWidget* control = nullptr;
  switch (field.kind) {
    case FieldKind::Check:
    case FieldKind::Inverted: {
      auto* box = new QCheckBox(label, page.widget);
      grid->addWidget(box, row, 0, 1, 3);
      control = box;
      break;
    }
    case FieldKind::Radio: {
      auto* radio = new QRadioButton(label, page.widget);
      // Consecutive radio buttons form one group; they are exclusive within their page only.
      auto* group = page.widget->findChild<QButtonGroup*>(QStringLiteral("radios%1").arg(row - 1));
      // The group is named after the row of its latest button. A radio button in row 3 finds no
      // "radios2" and starts "radios3"; the one in row 4 finds that group and renames it
      // "radios4". Any other control in row 5 ends the chain, because row 6 then looks for
      // "radios5".
      if (!group) group = new QButtonGroup(page.widget);
      group->setObjectName(QStringLiteral("radios%1").arg(row));
      group->addButton(radio);
      grid->addWidget(radio, row, 0, 1, 3);
      control = radio;
      break;
    }
    case FieldKind::Text:
    case FieldKind::Choice: {
      auto* caption = new QLabel(label, page.widget);
      if (field.kind == FieldKind::Text) {
        control = new QLineEdit(page.widget);
      } else {
        auto* list = new QComboBox(page.widget);
        for (const SettingsChoice& choice : field.choices)
          list->addItem(text::Load(choice.label), QString::fromLatin1(choice.value));
        control = list;
      }
      caption->setBuddy(control);
      grid->addWidget(caption, row, 0);
      // Without a suffix the control also takes the suffix column.
      grid->addWidget(control, row, 1, 1, field.suffix ? 1 : 2);
      if (field.suffix) grid->addWidget(new QLabel(text::Load(field.suffix), page.widget), row, 2);
      break;
    }
    case FieldKind::Font:
    case FieldKind::Directory:
    case FieldKind::Sound: {
      // The button's text is the value itself: the choosers change it and Store reads it back, so
      // nothing else may be written on it.
      auto* button = new QPushButton(page.widget);
      if (field.kind == FieldKind::Sound) button->setToolTip(text::Load(toolstr::SelectSoundCaption));
      if (field.kind == FieldKind::Directory) button->setToolTip(text::Load(toolstr::SelectDirectoryCaption));
      button->setMinimumWidth(fontMetrics().averageCharWidth() * kButtonMinimumChars);
      if (!label.isEmpty()) {
        auto* caption = new QLabel(label, page.widget);
        caption->setBuddy(button);
        grid->addWidget(caption, row, 0);
        grid->addWidget(button, row, 1, 1, 2);
      } else {
        grid->addWidget(button, row, 0, 1, 3);
      }
      control = button;
      break;
    }
    case FieldKind::Heading:
      break;
  }
  // Named by the setting's key, which lets the control be looked up by it.
  control->setObjectName(text::FromCore(SettingKey(number)));
  // A heading's access key moves to the first control under it.
  if (page.heading) {
    page.heading->setBuddy(control);
    page.heading = nullptr;
  }
  page.bindings.push_back({&field, number, control});
  // Adding later fields may reallocate the vector and move its bindings, so the handlers keep an
  // index and look the binding up when clicked.
  size_t index = page.bindings.size() - 1;
  auto bound = [&page, index] { return &page.bindings[index]; };
  if (field.kind == FieldKind::Font)
    connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this, [this, bound] { ChooseFont(*bound()); });
  if (field.kind == FieldKind::Directory)
    connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this,
            [this, bound] { ChooseDirectory(*bound()); });
  if (field.kind == FieldKind::Sound)
    connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this, [this, bound] { ChooseSound(*bound()); });
  // The policies: a saved password may be forbidden, and the return address may be fixed.
  if (number == setting::SavePassword && options_.policy.noSavedPassword) control->setEnabled(false);
  // The cast relies on the return address being a Text entry in the table. A read-only field still
  // lets its text be selected and copied.
  if (number == setting::ReturnAddress && options_.policy.lockReturnAddress)
    static_cast<QLineEdit*>(control)->setReadOnly(true);
}

// Overwrites whatever the controls show, so edits must have been stored, or be meant to be
// dropped, before this runs.
void CSettingsDialog::Fill(Page& page) {
  for (Binding& binding : page.bindings) {
    const SettingsField& field = *binding.field;
    switch (field.kind) {
      case FieldKind::Check:
      case FieldKind::Radio:
      case FieldKind::Inverted: {
        bool on = GetIniShort(binding.number) != 0;
        auto* button = static_cast<QAbstractButton*>(binding.control);
        // An exclusive group would refuse to uncheck its checked button.
        QButtonGroup* group = field.kind == FieldKind::Radio ? static_cast<QRadioButton*>(button)->group() : nullptr;
        if (group) group->setExclusive(false);
        // An inverted box shows the opposite of its setting: a stored 1 leaves it unchecked. Store
        // turns it back.
        button->setChecked(field.kind == FieldKind::Inverted ? !on : on);
        if (group) group->setExclusive(true);
        break;
      }
      case FieldKind::Text:
        static_cast<QLineEdit*>(binding.control)->setText(text::Setting(binding.number));
        break;
      case FieldKind::Choice: {
        auto* list = static_cast<QComboBox*>(binding.control);
        // The match is exact after the stored value is put in lower case, so the values in the
        // table must be lower case. An unknown value shows the first choice, which Store then
        // writes.
        int at = list->findData(text::Setting(binding.number).toLower());
        list->setCurrentIndex(at >= 0 ? at : 0);
        break;
      }
      case FieldKind::Font:
        static_cast<QPushButton*>(binding.control)->setText(FontCaption(binding.number, field.sizeSetting));
        break;
      case FieldKind::Directory:
      case FieldKind::Sound:
        // A file name keeps the file system's spelling.
        static_cast<QPushButton*>(binding.control)->setText(ShownPath(GetIniText(binding.number)));
        break;
      case FieldKind::Heading:
        break;
    }
  }
}

// Only typed text can be wrong; the other controls offer fixed choices or choosers. The check
// stops at the first problem, reports it and selects that text for retyping. Nothing is stored
// here.
bool CSettingsDialog::Validate(Page& page) {
  for (Binding& binding : page.bindings) {
    if (binding.field->kind != FieldKind::Text) continue;
    auto* edit = static_cast<QLineEdit*>(binding.control);
    std::optional<SettingProblem> problem = CheckSettingText(binding.number, text::ToCore(edit->text()), options_.policy);
    if (!problem) continue;
    // The number of arguments must suit the message: two for the range, one for the length, none
    // for the others.
    if (problem->messageId == toolstr::IntegerRangeMessage) {
      ErrorDialog(problem->messageId, problem->first, problem->second);
    } else if (problem->messageId == toolstr::TooLongMessage) {
      ErrorDialog(problem->messageId, problem->first);
    } else {
      ErrorDialog(problem->messageId);
    }
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  return true;
}

// An equal value returns early, so AfterChange runs for real changes only.
void CSettingsDialog::StoreValue(int number, const std::string& value) {
  if (GetIniText(number) == value) return;
  SetIniString(number, value);
  AfterChange(number);
}

// Old and new are compared as yes or no: a stored 2 with the box checked is rewritten as 1 but
// does not count as a change.
void CSettingsDialog::StoreYesNo(int number, bool on) {
  bool was = GetIniShort(number) != 0;
  SetIniShort(number, on ? 1 : 0);
  if (was != on) AfterChange(number);
}

// Expects a page that has passed Validate. Values are written one by one in table order, and
// AfterChange runs in between, so it may see later fields of the page with their old values.
void CSettingsDialog::Store(Page& page) {
  for (Binding& binding : page.bindings) {
    const SettingsField& field = *binding.field;
    switch (field.kind) {
      case FieldKind::Check:
      case FieldKind::Radio:
      case FieldKind::Inverted: {
        bool checked = static_cast<QAbstractButton*>(binding.control)->isChecked();
        StoreYesNo(binding.number, field.kind == FieldKind::Inverted ? !checked : checked);
        // One attachment encoding is in use at a time: choosing one of the two shown leaves the third off.
        if (checked && (binding.number == setting::SendMIME || binding.number == setting::SendBinHex))
          StoreYesNo(setting::SendUuencode, false);
        break;
      }
      case FieldKind::Text:
        StoreValue(binding.number, text::ToCore(static_cast<QLineEdit*>(binding.control)->text()));
        break;
      case FieldKind::Choice:
        // The value kept with the item is stored, not its displayed caption.
        StoreValue(binding.number, text::ToCore(static_cast<QComboBox*>(binding.control)->currentData().toString()));
        break;
      case FieldKind::Font: {
        auto [face, size] = SplitFontCaption(static_cast<QPushButton*>(binding.control)->text());
        // The size goes first, so that the new size is already in place when the change of face is
        // announced.
        StoreValue(field.sizeSetting, text::ToCore(size));
        StoreValue(binding.number, text::ToCore(face));
        break;
      }
      case FieldKind::Directory:
      case FieldKind::Sound:
        StoreValue(binding.number, FromPath(static_cast<QPushButton*>(binding.control)->text()));
        break;
      case FieldKind::Heading:
        break;
    }
  }
}

// Must run after the new value is written, since the cases read it back from the settings. The
// caller's callback comes last, when the effects here are done.
void CSettingsDialog::AfterChange(int number) {
  // Null when the dialog's parent is not a main window; the tool bar and status bar cases then do
  // nothing.
  auto* frame = qobject_cast<QMainWindow*>(parentWidget());
  switch (number) {
    case setting::SavePassword:
      // Switching the setting off clears the saved password. Switching it on saves the remembered
      // one at once, if there is one.
      if (GetIniShort(setting::SavePassword) == 0) {
        ClearSavedPassword();
      } else if (!RememberedPassword().empty()) {
        StoreSavedPassword(RememberedPassword());
      }
      break;
    case setting::POPAccount:
      CPOP::ForgetPassword();
      ResetReturnAddress();
      break;
    case setting::RealName:
    case setting::ReturnAddress:
      ResetReturnAddress();
      break;
    case setting::CheckForMailEvery:
      if (CMailApp* app = CMailApp::Current()) {
        int minutes = GetIniShort(setting::CheckForMailEvery);
        // 10 minutes sets the next check 600 seconds from now, while 0 sets it to 0. The product
        // is computed in 64 bits.
        app->SetNextCheck(minutes > 0 ? CurrentHost().Now() + int64_t{kSecondsPerMinute} * minutes : 0);
        if (app->Hooks().updateCheckMailItem) app->Hooks().updateCheckMailItem();
      }
      break;
    case setting::ShowToolBar:
      // Searching direct children only leaves alone the tool bars that sit inside other windows of
      // the frame.
      if (frame)
        for (QToolBar* bar : frame->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
          bar->setVisible(GetIniShort(setting::ShowToolBar) != 0);
      break;
    case setting::ShowStatusBar:
      if (frame) frame->statusBar()->setVisible(GetIniShort(setting::ShowStatusBar) != 0);
      break;
    case setting::ShowCategoryIcons:
      UpdateCategoryLines();
      break;
    default:
      break;
  }
  if (options_.changed) options_.changed(number);
}

void CSettingsDialog::UpdateCategoryLines() {
  // The delegate reads the setting; the list must measure its lines again.
  categories_->setItemDelegate(new CategoryDelegate(categories_));
  // The lines change height with the icons, so they are laid out again before scrolling; otherwise
  // the current line would be sought at its old position.
  categories_->doItemsLayout();
  categories_->scrollToItem(categories_->currentItem());
  categories_->viewport()->update();
}

// Changes only the button's text; the setting waits for Store. A size that is no number is passed
// as 0, which the chooser replaces with its fallback.
void CSettingsDialog::ChooseFont(Binding& binding) {
  auto* button = static_cast<QPushButton*>(binding.control);
  auto [face, size] = SplitFontCaption(button->text());
  std::optional<FontChoice> choice = CFontChooser::Ask(this, {face, size.toInt()});
  if (choice) button->setText(choice->face + ',' + QString::number(choice->points));
}

void CSettingsDialog::ChooseDirectory(Binding& binding) {
  auto* button = static_cast<QPushButton*>(binding.control);
  QFileDialog chooser(this, text::Load(toolstr::SelectDirectoryCaption), DirectoryOf(button->text()));
  chooser.setFileMode(QFileDialog::Directory);
  chooser.setOption(QFileDialog::ShowDirsOnly);
  chooser.setLabelText(QFileDialog::Accept, text::Load(toolstr::UseDirectoryButton));
  // DirectoryOf gives the parent of the chosen directory, so a set directory is opened itself
  // here. Without one the chooser stays in the mail directory.
  if (!button->text().isEmpty()) chooser.setDirectory(button->text());
  if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
    button->setText(QDir::toNativeSeparators(chooser.selectedFiles().front()));
}

void CSettingsDialog::ChooseSound(Binding& binding) {
  auto* button = static_cast<QPushButton*>(binding.control);
  // Starts in the folder of the current sound. Cancelling returns an empty name, which leaves the
  // button as it was.
  QString file = QFileDialog::getOpenFileName(this, text::Load(toolstr::SelectSoundCaption), DirectoryOf(button->text()),
                                              text::Load(toolstr::SoundFilter));
  if (!file.isEmpty()) button->setText(file);
}

// Used for OK and Cancel alike: the last category is remembered either way, and values stored
// while changing pages are flushed even after Cancel.
void CSettingsDialog::Finish() {
  SetIniShort(setting::LastSettingsCategory, static_cast<int16_t>(shown_));
  FlushSettings();
}

// Checking the page in view is enough, because the others were checked and stored when they were
// left. A bad value keeps the dialog open. The page exists, since the constructor shows one.
void CSettingsDialog::accept() {
  Page* page = built_[static_cast<size_t>(shown_)].get();
  if (!Validate(*page)) return;
  Store(*page);
  Finish();
  QDialog::accept();
}

// Escape and closing the window end here too, as QDialog sends both to reject().
void CSettingsDialog::reject() {
  Finish();
  QDialog::reject();
}

// Blocks until the dialog is closed and returns QDialog's Accepted or Rejected.
int ShowSettingsDialog(QWidget* parent, SettingsDialogOptions options) {
  CSettingsDialog dialog(parent, std::move(options));
  return dialog.exec();
}

}  // namespace tessel::ui
