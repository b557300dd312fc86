// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "QtHost.h"
#include "SoundPlayer.h"
#include "UiFixture.h"
#include "frame/Commands.h"
#include "net/NetConnection.h"
#include "pop/DovecotServer.h"
#include "pop/Password.h"
#include "pop/Pop.h"
#include "pop/SecretStore.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/TempDir.h"

namespace tessel::ui {
namespace {

using test::UiFixture;

// Which sounds the fake player refuses: none, the user's own file but not the built-in sound, or
// both.
enum class Fails { Nothing, TheFile, Everything };

// Notes what it is asked to play and fails the files a row says it cannot play.
class FakePlayer final : public SoundPlayer {
 public:
  // Both arguments are kept by reference: the test changes the failure mode and clears the list
  // for each row after the player has been handed over.
  FakePlayer(std::vector<std::string>& played, const Fails& fails) : played_(played), fails_(fails) {}
  void Play(const QString& path, std::function<void()> failed) override {
    // The built-in sound is recognised by this part of its path and noted under a fixed name, so
    // rows need not know where it lies.
    const bool builtIn = path.contains(QStringLiteral("tessel-newmail-"));
    played_.push_back(builtIn ? "built-in" : path.toStdString());
    // The request is noted before failed() runs. The callback may ask for the next sound from
    // inside this call, and the list then still reads "file", "built-in" in that order.
    if (fails_ == Fails::Everything || (fails_ == Fails::TheFile && !builtIn)) failed();
  }

 private:
  std::vector<std::string>& played_;
  const Fails& fails_;
};

class NewMailSoundTest : public UiFixture {
 protected:
  void SetUp() override {
    // TearDown runs after a skip as well, so it has to cope with a server and frame that were not
    // started.
    if (std::string why = tessel::test::DovecotServer::Unavailable(); !why.empty()) GTEST_SKIP() << why;
    ResetPopForTest();
    ClearNetCaches();
    SetSecretStore(&secrets_);
    ASSERT_TRUE(server_.Start()) << "dovecot did not start";
    SetIniString(setting::POPAccount, "joe@127.0.0.1");
    SetIniLong(setting::POPPort, server_.port());
    SetIniShort(setting::Alert, 0);
    SetIniShort(setting::OpenInMailbox, 0);
    SetIniShort(setting::CheckForMailEvery, 0);
    RememberedPassword() = tessel::test::DovecotServer::kPassword;
    // Only the file's presence matters here, since the fake player does not open it.
    WriteFile("chime.wav", "RIFF");
    qt_.SetSoundPlayer(std::make_unique<FakePlayer>(played_, fails_));
    qt_.SetBeeper([this] { ++beeps_; });
    StartFrame();
    qt_.SetMainWindow(frame_.get());
    SetHost(&qt_);
  }
  void TearDown() override {
    // The host and the secret store are registered by pointer to members of this fixture, so both
    // are replaced before those members are destroyed.
    SetHost(&windowHost_);
    ResetPopForTest();
    RememberedPassword().clear();
    SetSecretStore(nullptr);
  }

  MemorySecretStore secrets_;
  tessel::test::DovecotServer server_;
  QtHost qt_;
  std::vector<std::string> played_;
  Fails fails_ = Fails::Nothing;
  int beeps_ = 0;
};

TEST_F(NewMailSoundTest, CheckThatStoredMailPlaysTheSoundFileAndBeepsOnlyWhenNothingPlays) {
  struct Row {
    const char* name;
    bool newMail;
    bool sound;
    const char* file;
    Fails fails;
    std::vector<std::string> played;  // "file" stands for the mail directory's chime.wav
    int beeps;
  };
  // Each row adds one fallback step. With Everything, the file fails, then the built-in sound
  // fails, and one beep follows. The missing file is not offered to the player at all, so
  // "built-in" stands alone there.
  const std::vector<Row> rows = {
      {"a bare file name in the mail directory plays that file", true, true, "chime.wav", Fails::Nothing, {"file"}, 0},
      {"a missing file plays the built-in sound", true, true, "missing.wav", Fails::Nothing, {"built-in"}, 0},
      {"no file set plays the built-in sound", true, true, "", Fails::Nothing, {"built-in"}, 0},
      {"a file the player cannot read gives the built-in sound", true, true, "chime.wav", Fails::TheFile,
       {"file", "built-in"}, 0},
      {"when nothing can be played, the beep", true, true, "chime.wav", Fails::Everything, {"file", "built-in"}, 1},
      {"sound switched off plays nothing", true, false, "chime.wav", Fails::Nothing, {}, 0},
      {"a check that stores nothing plays nothing", false, true, "chime.wav", Fails::Nothing, {}, 0},
  };
  // Gives each delivered message its own subject and Message-Id, s1 to s6 over these rows, so that
  // none looks like one already fetched.
  int number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.newMail) {
      const std::string n = std::to_string(++number);
      server_.AddMessage("From: Ann <ann@example.org>\nSubject: note " + n + "\nMessage-Id: <s" + n +
                         "@example.org>\n\nHello.\n");
    }
    SetIniShort(setting::Sound, row.sound ? 1 : 0);
    SetIniString(setting::NewMailSound, row.file);
    fails_ = row.fails;
    played_.clear();
    beeps_ = 0;
    const int before = GetInToc()->NumSums();
    frame_->Execute(cmd::CheckMail, false);
    // Confirms that the check stored what the row intends before the sounds are judged; otherwise
    // silence could just mean that no mail came.
    ASSERT_EQ(GetInToc()->NumSums(), before + (row.newMail ? 1 : 0));
    std::vector<std::string> expected;
    for (const std::string& sound : row.played) expected.push_back(sound == "file" ? Dir() + "chime.wav" : sound);
    EXPECT_EQ(played_, expected);
    EXPECT_EQ(beeps_, row.beeps);
  }
}

TEST(EffectPlayerTest, AFileThatIsNoSoundIsReportedAsFailed) {
  tessel::test::TempDir dir;
  const std::string path = dir.File("broken.wav");
  std::ofstream(path) << "RIFF and then no wave at all";
  std::unique_ptr<SoundPlayer> player = MakeEffectPlayer();
  bool failed = false;
  player->Play(QString::fromStdString(path), [&failed] { failed = true; });
  // The failure may be reported later from the event loop, which qWait keeps running. The loop
  // ends at the first report or after about 3 seconds (300 times 10 ms).
  for (int i = 0; i < 300 && !failed; ++i) QTest::qWait(10);
  EXPECT_TRUE(failed);
}

}  // namespace
}  // namespace tessel::ui
