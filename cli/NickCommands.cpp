// SPDX-License-Identifier: MIT
#include <ostream>
#include <string>
#include <vector>

#include "CommandTable.h"
#include "Json.h"
#include "app/Dialogs.h"
#include "nicknames/NicknameExpansion.h"
#include "nicknames/NicknamesDoc.h"
#include "nicknames/NicknamesStrings.h"
#include "nicknames/RecipientList.h"
#include "settings/AsciiText.h"
#include "settings/StringTable.h"

namespace tessel::cli {
namespace {

// Runs the nick command. RunNick picks a handler from the verb and the argument count, and a call
// that fits none of them ends in the usage text. The handlers share the one document that
// NicknamesDoc() returns, and MainFile loads the nicknames before it hands out that document's
// main file. Add and Remove change the nicknames in memory first and then save the document, so
// their exit code and JSON depend on the save.
int Usage(CliContext& context) { return UsageError(context, LoadString(nickstr::CliNickUsage)); }

/// A text of the address book with its CR LF line breaks as plain line feeds.
std::string Lines(std::string_view text) {
  // Each CR is dropped, not just one before an LF: "a\r\nb" becomes "a\nb".
  std::string out;
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

// Writes one object and leaves Finish to the caller, so List can put many of them into one array.
void WriteNicknameJson(JsonWriter& json, const CNickname& nickname) {
  json.BeginObject()
      .Member("name", nickname.name)
      .Member("addresses", Lines(nickname.addresses))
      .Member("notes", Lines(nickname.notes))
      .Member("recipient", nickname.onRecipientList)
      .EndObject();
}

void PrintNickname(std::ostream& out, const CNickname& nickname, bool withNotes) {
  std::string addresses = Lines(nickname.addresses);
  // Joins the address lines with commas so that an entry stays on one line: "a\r\nb" prints as
  // "a,b".
  for (char& c : addresses)
    if (c == '\n') c = ',';
  out << (nickname.onRecipientList ? "* " : "  ") << nickname.name << '\t' << addresses << '\n';
  if (withNotes && !nickname.notes.empty()) out << Lines(nickname.notes) << '\n';
}

NicknameFile& MainFile() {
  LoadNicknames();
  return NicknamesDoc()->MainFile();
}

// Reports an unknown name itself, so callers only have to return a failure on null.
CNickname* Existing(const std::string& name) {
  CNickname* nickname = LookupNickname(name);
  if (!nickname) ErrorDialog(nickstr::NoSuchNickname, name);
  return nickname;
}

int List(CliContext& context) {
  NicknameFile& file = MainFile();
  // A file that could not be read was reported as it was opened; an empty list would hide that.
  if (file.incomplete()) return kExitFailure;
  // All texts are loaded before anything is printed, so a failed load gives no partial list. The
  // pointers are borrowed from the file's own list.
  std::vector<CNickname*> all;
  for (const auto& n : file.nicknames()) {
    if (!LoadNicknameTexts(*n, file)) return kExitFailure;
    all.push_back(n.get());
  }
  if (context.json) {
    JsonWriter json(*context.out);
    json.BeginArray();
    for (const CNickname* n : all) WriteNicknameJson(json, *n);
    json.EndArray();
    json.Finish();
  } else {
    for (const CNickname* n : all) PrintNickname(*context.out, *n, false);
  }
  return kExitOk;
}

int Show(CliContext& context, const std::string& name) {
  CNickname* nickname = Existing(name);
  if (!nickname) return kExitFailure;
  if (context.json) {
    JsonWriter json(*context.out);
    WriteNicknameJson(json, *nickname);
    json.Finish();
  } else {
    PrintNickname(*context.out, *nickname, true);
  }
  return kExitOk;
}

// The name must not be empty, because front() and back() need a character; Add checks that first.
// The first rule that is broken is the one reported.
bool ValidName(const std::string& name) {
  if (name.front() == ' ' || name.back() == ' ' || name.find(',') != std::string::npos) {
    ErrorDialog(nickstr::BadNicknameName);
    return false;
  }
  if (!NicknameNameFits(name)) {
    ErrorDialog(nickstr::NameFileCannotHold);
    return false;
  }
  if (FindNickname(MainFile(), name)) {
    ErrorDialog(nickstr::NicknameExists);
    return false;
  }
  return true;
}

int Add(CliContext& context) {
  const auto& args = context.args;
  // args[0] is the verb, args[1] the name and args[2] the address list, so options start at index
  // 3.
  if (args.size() < 3 || args[1].empty()) return Usage(context);
  std::string notes;
  bool recipient = false;
  // --notes takes the next word whatever it is, even "--recipient". As the last word it has no
  // value and leads to the usage text. When it is repeated, the last notes win.
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--recipient") recipient = true;
    else if (args[i] == "--notes" && i + 1 < args.size()) notes = args[++i];
    else return Usage(context);
  }
  // Checked before AddNickname, so a refused name leaves the document unchanged.
  if (!ValidName(args[1])) return kExitFailure;
  NicknameFile& file = MainFile();
  CNickname& added = AddNickname(file, args[1]);
  // The texts are stored with CR LF line breaks; Lines turns them back on output.
  added.SetAddresses(AddressLinesFromList(WithCrLf(args[2])));
  added.SetNotes(WithCrLf(notes));
  if (recipient) SetOnRecipientList(added, true);
  if (!NicknamesDoc()->Save()) return kExitFailure;
  if (context.json) {
    JsonWriter json(*context.out);
    WriteNicknameJson(json, added);
    json.Finish();
  }
  return kExitOk;
}

int Remove(CliContext& context, const std::string& name) {
  CNickname* nickname = Existing(name);
  if (!nickname) return kExitFailure;
  NicknameFile* file = FileOfNickname(*nickname);
  if (!file) return kExitFailure;
  // This needs the nickname, so it comes before the nickname is removed from its file.
  if (nickname->onRecipientList) SetOnRecipientList(*nickname, false);
  file->Remove(*nickname);
  file->SetModified(true);
  if (!NicknamesDoc()->Save()) return kExitFailure;
  if (context.json) {
    JsonWriter json(*context.out);
    json.BeginObject().EndObject();
    json.Finish();
  }
  return kExitOk;
}

int Expand(CliContext& context, const std::string& text) {
  auto expanded = ExpandNicknames(text);
  if (!expanded) return kExitFailure;
  if (context.json) {
    JsonWriter json(*context.out);
    json.BeginObject().Member("text", *expanded).EndObject();
    json.Finish();
  } else {
    *context.out << *expanded << '\n';
  }
  return kExitOk;
}

int RunNick(CliContext& context) {
  const auto& args = context.args;
  if (args.empty()) return Usage(context);
  const std::string& verb = args[0];
  if (verb == "list" && args.size() == 1) return List(context);
  if (verb == "show" && args.size() == 2) return Show(context, args[1]);
  // Add counts its own arguments, since its options make the number vary.
  if (verb == "add") return Add(context);
  if (verb == "remove" && args.size() == 2) return Remove(context, args[1]);
  if (verb == "expand" && args.size() == 2) return Expand(context, args[1]);
  return Usage(context);
}

}  // namespace

void RegisterNickCommands(CommandTable& table) {
  table.Add({"nick", std::string(LoadString(nickstr::CliNickUsage)), RunNick});
}

}  // namespace tessel::cli
