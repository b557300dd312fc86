// SPDX-License-Identifier: MIT
#pragma once

#include <QDialog>

#include <functional>
#include <vector>

#include "ui/settings/SettingRules.h"

class QAbstractButton;
class QDialogButtonBox;
class QListWidget;
class QStackedWidget;

namespace tessel::ui {

struct SettingsPage;
struct SettingsField;

/// How the settings dialog is opened.
struct SettingsDialogOptions {
  /// The page to open at; -1 takes `LastSettingsCategory`.
  int category = -1;
  SettingsPolicy policy = SettingsPolicy::FromStringTable();
  /// Told the number of every setting the dialog changed, after it was stored (screen font, Send/Queue buttons).
  std::function<void(int setting)> changed;
};

/// The Settings dialog: a list of categories at the left, the chosen category's page at the right. Every control of
/// a page is bound to one setting; a page's values are checked and stored when the user moves to another category
/// or presses OK, so Cancel discards only the page shown.
class CSettingsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit CSettingsDialog(QWidget* parent, SettingsDialogOptions options = {});
  ~CSettingsDialog() override;

  /// The position of the category shown.
  int CurrentCategory() const;
  /// Moves to a category as a click in the list does; false when the page shown kept the dialog (a value failed).
  bool SelectCategory(int category);
  /// The page shown.
  QWidget* CurrentPage() const;
  /// The number of categories.
  static int CategoryCount();

  void accept() override;
  void reject() override;

 private:
  struct Binding;
  struct Page;

  void ShowCategory(int category);
  QWidget* BuildPage(int category);
  void AddField(Page& page, const SettingsField& field);
  void Fill(Page& page);
  bool Validate(Page& page);
  void Store(Page& page);
  void StoreValue(int number, const std::string& value);
  void StoreYesNo(int number, bool on);
  void AfterChange(int number);
  void ChooseFont(Binding& binding);
  void ChooseDirectory(Binding& binding);
  void ChooseSound(Binding& binding);
  void UpdateCategoryLines();
  void Finish();

  SettingsDialogOptions options_;
  QListWidget* categories_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  std::vector<std::unique_ptr<Page>> built_;
  int shown_ = -1;
};

/// Runs the Settings dialog modally (the Settings command) and writes the settings file afterwards; the result is
/// QDialog::Accepted when OK closed it.
int ShowSettingsDialog(QWidget* parent, SettingsDialogOptions options = {});

}  // namespace tessel::ui
