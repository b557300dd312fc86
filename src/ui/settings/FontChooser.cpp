// SPDX-License-Identifier: MIT
#include "ui/settings/FontChooser.h"

#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>

#include "ui/tools/QtText.h"
#include "ui/tools/ToolStrings.h"

namespace tessel::ui {
namespace {

// The sample has room for the largest size in a few lines of the dialog's font.
constexpr int kSampleLines = 6;

}  // namespace

// The start values are set before the signals are connected, so setting them does not call
// UpdateSample; the call at the end draws the first sample.
CFontChooser::CFontChooser(QWidget* parent, const FontChoice& start) : QDialog(parent) {
  setWindowTitle(text::Load(toolstr::FontCaption));
  auto* layout = new QFormLayout(this);
  face_ = new QFontComboBox(this);
  face_->setCurrentFont(QFont(start.face));
  size_ = new QSpinBox(this);
  size_->setRange(kSmallestPoints, kLargestPoints);
  // The range is set first, so the spin box clamps what it is given: 0 becomes 10 through the
  // fallback, 4 becomes 6 and 100 becomes 72.
  size_->setValue(start.points > 0 ? start.points : kFallbackPoints);
  sample_ = new QLabel(text::Load(toolstr::FontSample), this);
  sample_->setAlignment(Qt::AlignCenter);
  sample_->setMinimumHeight(fontMetrics().height() * kSampleLines);
  layout->addRow(text::Load(toolstr::FontFaceLabel), face_);
  layout->addRow(text::Load(toolstr::FontSizeLabel), size_);
  layout->addRow(sample_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(face_, &QFontComboBox::currentFontChanged, this, &CFontChooser::UpdateSample);
  connect(size_, &QSpinBox::valueChanged, this, &CFontChooser::UpdateSample);
  UpdateSample();
}

// Only the family name of the face is taken; the size comes from the spin box and so lies between
// 6 and 72.
FontChoice CFontChooser::Choice() const { return {face_->currentFont().family(), size_->value()}; }

void CFontChooser::UpdateSample() {
  QFont shown = face_->currentFont();
  shown.setPointSize(size_->value());
  sample_->setFont(shown);
}

// The chooser lives on the stack, so the choice is copied out before its controls are destroyed.
std::optional<FontChoice> CFontChooser::Ask(QWidget* parent, const FontChoice& start) {
  CFontChooser chooser(parent, start);
  if (chooser.exec() != QDialog::Accepted) return std::nullopt;
  return chooser.Choice();
}

}  // namespace tessel::ui
