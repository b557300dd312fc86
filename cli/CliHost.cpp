// SPDX-License-Identifier: MIT
#include "CliHost.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <iostream>
#include <string_view>

#include "mime/Charset.h"
#include "pop/Password.h"

namespace tessel::cli {
namespace {

// Turns dialogs and password requests into terminal text and typed lines. ShowDialog converts a
// request to UTF-8, prints it, then tries the stored answers, a prompt if input is a terminal, and
// last the first button. Captions and labels are compared only after ButtonText and Lower, so "&"
// marks and ASCII case don't matter. The signal handler only sets flags, which PumpEvents and
// Interrupted read later from normal code.
volatile std::sig_atomic_t g_interrupted = 0;
// Cleared by PumpEvents once reported, while g_interrupted stays set for the rest of the run.
volatile std::sig_atomic_t g_stopPending = 0;

extern "C" void OnInterrupt(int) {
  g_interrupted = 1;
  g_stopPending = 1;
}

// Folds only ASCII letters, so the bytes of UTF-8 characters pass through unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Dialog texts break their lines with CR LF; a terminal wants plain line feeds.
std::string PlainLines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

std::string ButtonText(const std::string& label) {
  std::string text;
  // "Save && E&xit" becomes "Save & Exit": the first "&" of a pair skips ahead to add the second,
  // and a lone or trailing "&" is dropped.
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') text += label[++i];
      continue;
    }
    text += label[i];
  }
  return text;
}

std::optional<std::string> ReadHiddenLine(int fd, std::istream& in) {
  termios old{};
  // Fails when fd is not a terminal; the line is then read with no echo to switch off or restore.
  bool terminal = ::tcgetattr(fd, &old) == 0;
  if (terminal) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  bool got = static_cast<bool>(std::getline(in, line));
  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &old);
    // The user's Enter was not echoed either, so the cursor still stands behind the prompt.
    std::cerr << '\n';
  }
  if (!got) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

CliHost::CliHost(std::ostream& err, std::istream& in, int inFd) : err_(err), in_(in), inFd_(inFd) {}

bool CliHost::AddAnswer(const std::string& answer) {
  std::size_t equals = answer.find('=');
  if (equals == std::string::npos) return false;
  // Splits at the first "=", so a caption cannot contain one but a button text can. Repeated
  // captions are all kept, in the order added.
  answers_.emplace(Lower(ButtonText(answer.substr(0, equals))), Lower(ButtonText(answer.substr(equals + 1))));
  return true;
}

void CliHost::CatchInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
}

bool CliHost::Interrupted() { return g_interrupted != 0; }

bool CliHost::Interactive() const { return ::isatty(inFd_) == 1; }

std::optional<int> CliHost::AnswerFor(const DialogRequest& request) const {
  auto [first, last] = answers_.equal_range(Lower(ButtonText(request.caption)));
  // An answer that names none of this dialog's buttons is passed over, so one caption can serve
  // dialogs with different buttons.
  for (auto it = first; it != last; ++it)
    for (const auto& button : request.buttons)
      if (Lower(ButtonText(button.label)) == it->second) return button.id;
  return std::nullopt;
}

std::optional<int> CliHost::Prompt(const DialogRequest& request) {
  for (;;) {
    for (std::size_t i = 0; i < request.buttons.size(); ++i)
      err_ << "  " << (i + 1) << ") " << ButtonText(request.buttons[i].label) << '\n';
    err_ << "Choose 1-" << request.buttons.size() << ": " << std::flush;
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    try {
      // Text that is no number throws and 0 or a number too high fails the range check; both go on
      // to the label comparison, then the list is shown again.
      std::size_t choice = std::stoul(line);
      if (choice >= 1 && choice <= request.buttons.size()) return request.buttons[choice - 1].id;
    } catch (const std::exception&) {
    }
    for (const auto& button : request.buttons)
      if (Lower(ButtonText(button.label)) == Lower(line)) return button.id;
  }
}

int CliHost::ShowDialog(const DialogRequest& asked) {
  // The core's texts name mailboxes, files and people as they are kept: UTF-8 where they hold it, else Latin-1
  // (the names of an older mail directory). The terminal gets UTF-8, the text the window program shows.
  DialogRequest request = asked;
  // Must come before AnswerFor, which compares these converted texts with the stored answers.
  request.caption = CharsetToUtf8(asked.caption, {});
  request.text = CharsetToUtf8(asked.text, {});
  for (DialogButton& button : request.buttons) button.label = CharsetToUtf8(button.label, {});
  err_ << '[' << request.caption << "] " << PlainLines(request.text) << '\n';
  // With no choice to make, neither the answers nor the input are consulted.
  if (request.buttons.size() <= 1) {
    err_ << std::flush;
    return request.buttons.empty() ? kButtonOk : request.buttons.front().id;
  }
  if (auto answer = AnswerFor(request)) return *answer;
  if (Interactive()) {
    // End of input at the prompt falls through to the first button.
    if (auto choice = Prompt(request)) return *choice;
  }
  const DialogButton& first = request.buttons.front();
  err_ << "[" << request.caption << "] answered \"" << ButtonText(first.label) << "\" (first button)\n"
       << std::flush;
  return first.id;
}

std::optional<std::string> CliHost::AskPassword(const PasswordRequest& request) {
  if (passwordsFromInput_) {
    std::string line;
    if (!std::getline(in_, line)) {
      passwordUnavailable_ = true;
      return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return TypedPassword(line);
  }
  if (!Interactive()) {
    passwordUnavailable_ = true;
    return std::nullopt;
  }
  err_ << request.prompt << ' ' << std::flush;
  std::optional<std::string> typed = ReadHiddenLine(inFd_, in_);
  // End of input here returns nullopt without setting passwordUnavailable_, since the user could
  // be asked.
  if (typed) *typed = TypedPassword(*typed);
  return typed;
}

bool CliHost::PumpEvents() {
  if (!g_stopPending) return false;
  // Several presses between two calls count as one stop request.
  g_stopPending = 0;
  return true;
}

int64_t CliHost::Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace tessel::cli
