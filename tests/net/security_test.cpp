// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "net/Sasl.h"
#include "net/Security.h"
#include "net/TlsSession.h"
#include "settings/SettingIds.h"
#include "settings/Settings.h"
#include "support/ScriptedHost.h"

namespace tessel {
namespace {

// An empty setting lets the port decide: 995 means TLS from the start, 587 STARTTLS, others none.
// A value that is set wins over the port, so "none" holds even on 995. An unknown word is not
// guessed at: "ssl" gives Invalid and one dialog, though the port alone would have given Tls.
TEST(SecurityTest, SettingOrPortChoosesTheSecurity) {
  test::ScriptedHost host;
  struct Row {
    const char* name;
    const char* value;
    int port;
    Security security;
  };
  const Row rows[] = {
      {"empty on the implicit port", "", 995, Security::Tls},
      {"empty on the submission port", "", 587, Security::StartTls},
      {"empty elsewhere", "", 110, Security::None},
      {"the word for STARTTLS, any case", "StartTLS", 25, Security::StartTls},
      {"tls on any port", "tls", 2525, Security::Tls},
      {"none even on the implicit port", "none", 995, Security::None},
      {"blanks around", "  tls ", 25, Security::Tls},
      {"anything else", "ssl", 995, Security::Invalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ResetSettingsForTest();
    host.ClearRecords();
    SetIniString(setting::SMTPSecurity, row.value);
    EXPECT_EQ(ChooseSecurity(setting::SMTPSecurity, row.port, 995, 587, "starttls"), row.security);
    EXPECT_EQ(host.DialogTexts().size(), row.security == Security::Invalid ? 1u : 0u);
  }
  ResetSettingsForTest();
}

// The CRAM-MD5 challenge arrives in base64, and one that cannot be decoded gives no response at
// all. The PLAIN text is 13 bytes, 1 + 3 + 1 + 8, and needs its length stated because it starts
// with a NUL.
TEST(SaslTest, ResponsesOfTheRfcExamples) {
  // RFC 2195, section 2.
  EXPECT_EQ(SaslCramMd5("tim", "tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  EXPECT_EQ(SaslCramMd5("tim", "x", "not base64!"), std::nullopt);
  // RFC 4616, section 4: NUL, user, NUL, password.
  EXPECT_EQ(SaslUnbase64(SaslPlain("tim", "tanstaaf")), std::string("\0tim\0tanstaaf", 13));
  // Lengths 0 to 4 cover no padding, two signs, one sign, a full group and a second group.
  for (const char* text : {"", "a", "ab", "abc", "abcd"}) EXPECT_EQ(SaslUnbase64(SaslBase64(text)), text) << text;
}

// The common form is 32 upper-case pairs joined by colons, 95 characters. Input that is not a
// SHA-256 value gives an empty string, so callers must test for that before comparing.
TEST(TlsSessionTest, FingerprintsAreComparedInOneForm) {
  const std::string pairs = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  EXPECT_EQ(TlsSession::NormalizeFingerprint(pairs), pairs);
  EXPECT_EQ(TlsSession::NormalizeFingerprint("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"), pairs);
  EXPECT_EQ(TlsSession::NormalizeFingerprint("ab:cd"), "") << "too short for SHA-256";
  // Only the last digit is exchanged, so the length stays right and the hex check alone has to
  // refuse it.
  EXPECT_EQ(TlsSession::NormalizeFingerprint(pairs.substr(0, pairs.size() - 1) + "G"), "") << "not hex";
}

}  // namespace
}  // namespace tessel
