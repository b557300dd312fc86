// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;
class QWidget;

namespace tessel::ui {

/// How printed pages look: the body font, the boxed title and footer (when `headers`), and the footer's text.
struct PrintLayout {
  QFont font;
  bool headers = true;
  QString footer;
  int tabStop = 8;
};

/// The layout the settings give: `PrinterFont` and `PrinterFontSize`, `PrintHeaders`, and the footer "Printed for"
/// the user's sender address (cut at 60 characters with "...").
PrintLayout PrintLayoutFromSettings();

/// One text to print under its title.
struct PrintDocument {
  QString title;
  QString text;
};

/// The body lines of a text as they fit the width in `metrics`' units: tabs expanded, lines broken between words
/// (a word wider than the line is broken where it must).
QStringList BreakLines(const QString& text, const QFontMetrics& metrics, int width, int tabStop);

/// Prints texts as one job, pages counted across the whole job for the printer's page range, each page with the
/// title box and the numbered footer when the layout has them. `fetch` gives the n-th text; `pageDone` (may be
/// empty) is asked after each text and stops the job when it answers false. False when the job could not start
/// (the user is told) or stopped.
bool PrintDocuments(QPrinter& printer, const QString& jobName, int count, const std::function<PrintDocument(int)>& fetch,
                    const PrintLayout& layout, const std::function<bool()>& documentDone = {});

/// Prints one text under a title: what a message or text window prints.
bool PrintText(const QString& title, const QString& text, QPrinter& printer, const PrintLayout& layout);

/// The printer the Print and Print Setup commands share for the rest of the run.
QPrinter& SharedPrinter();

/// Print of a message or text window: the print dialog (with a page range), then the pages. False when cancelled.
bool PrintWithDialog(QWidget* parent, const QString& title, const QString& text);

/// Print of a mailbox window's selected messages: the print dialog, then one job with a countdown of the messages
/// left to print; Escape or Stop ends it after the message being printed.
bool PrintMessagesWithDialog(QWidget* parent, const QString& mailboxName, int count,
                             const std::function<PrintDocument(int)>& fetch);

/// Print Setup: the printer's page and printer settings.
void PrintSetup(QWidget* parent);

}  // namespace tessel::ui
