// SPDX-License-Identifier: MIT
#include "nicknames/NicknamesDoc.h"

#include <algorithm>

#include "app/Directories.h"
#include "nicknames/NicknamesStrings.h"
#include "settings/StringTable.h"

namespace tessel {
namespace {

// Keeps the process's one address book in a function-local static that is empty until
// LoadNicknames fills it and again after CloseNicknames. LookupNickname opens the book on demand,
// whereas FileOfNickname only searches one already open. Pointers to nicknames and files belong to
// the document, so closing it invalidates them.
std::unique_ptr<CNicknamesDoc>& TheDoc() {
  static std::unique_ptr<CNicknamesDoc> doc;
  return doc;
}

}  // namespace

CNicknamesDoc::CNicknamesDoc() = default;

std::string CNicknamesDoc::GetTitle() const { return CRString(nickstr::DocumentTitle).str(); }

bool CNicknamesDoc::OpenMainFile(const std::string& mailDirectory) {
  m_Files.clear();
  // No separator is inserted, so mailDirectory must end with one.
  m_Files.push_back(std::make_unique<NicknameFile>(mailDirectory + CRString(nickstr::MainFileName).str(),
                                                   CRString(nickstr::MainDisplayName).str(), this));
  bool opened = OpenNicknameFile(*m_Files.front());
  m_Modified = std::any_of(m_Files.begin(), m_Files.end(), [](const auto& f) { return f->modified(); });
  return opened;
}

bool CNicknamesDoc::Save() {
  bool ok = true;
  for (const auto& file : m_Files) {
    if (!file->modified()) continue;
    // A failed text write skips that file's index, but later files are still tried.
    if (!WriteNicknameFile(*file) || !WriteNicknameIndex(*file)) ok = false;
  }
  if (ok) m_Modified = false;
  return ok;
}

CNicknamesDoc* NicknamesDoc() { return TheDoc().get(); }

bool LoadNicknames() {
  if (TheDoc()) return true;
  auto doc = std::make_unique<CNicknamesDoc>();
  // A text file that cannot be indexed still leaves the document usable with what could be read.
  doc->OpenMainFile(MailDirectory());
  // Moving the unique_ptr leaves the document at its address, so the owner pointer its file holds
  // stays valid.
  TheDoc() = std::move(doc);
  return true;
}

void CloseNicknames() { TheDoc().reset(); }

CNickname* LookupNickname(std::string_view name) {
  if (!LoadNicknames()) return nullptr;
  for (const auto& file : TheDoc()->Files()) {
    // The first match decides: if its texts fail to load, later files are not searched.
    if (CNickname* found = FindNickname(*file, name)) {
      // Loading the texts never replaces or removes the nickname.
      return LoadNicknameTexts(*found, *file) ? found : nullptr;
    }
  }
  return nullptr;
}

NicknameFile* FileOfNickname(const CNickname& nickname) {
  if (!TheDoc()) return nullptr;
  for (const auto& file : TheDoc()->Files())
    for (const auto& n : file->nicknames())
      if (n.get() == &nickname) return file.get();
  return nullptr;
}

}  // namespace tessel
