// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempDir.h"

namespace tessel::test {

/// Certificates for TLS tests, made with the openssl program in a temporary directory: a test CA, server
/// certificates it signed (for 127.0.0.1 and localhost, for another host name, and one that has expired), and a
/// certificate of a second CA that no test trusts.
class TestCertificates {
 public:
  /// Files of one server certificate.
  struct Pair {
    std::string cert, key;
  };

  TestCertificates() {
    ok_ = MakeCa("ca") && MakeCa("otherca") && Sign("good", "ca", "DNS:localhost,IP:127.0.0.1", "30") &&
          Sign("wronghost", "ca", "DNS:other.example", "30") && Sign("expired", "ca", "DNS:localhost,IP:127.0.0.1", "-1") &&
          Sign("unknownca", "otherca", "DNS:localhost,IP:127.0.0.1", "30");
  }

  /// True when every file could be made.
  bool ok() const { return ok_; }
  /// The test CA's certificate (PEM), for TLSCAFile.
  std::string CaFile() const { return dir_.File("ca.pem"); }
  Pair Good() const { return PairOf("good"); }
  Pair WrongHost() const { return PairOf("wronghost"); }
  Pair Expired() const { return PairOf("expired"); }
  Pair UnknownCa() const { return PairOf("unknownca"); }
  /// The SHA-256 fingerprint of a certificate, "AB:CD:...".
  std::string Fingerprint(const Pair& pair) const {
    std::string out = dir_.File("fingerprint.txt");
    std::string command = "openssl x509 -in " + pair.cert + " -noout -fingerprint -sha256 > " + out;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line.substr(line.find('=') + 1);
  }

 private:
  Pair PairOf(const std::string& name) const { return {dir_.File(name + ".pem"), dir_.File(name + ".key")}; }

  bool Run(const std::string& command) const { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

  bool MakeCa(const std::string& name) const {
    return Run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=Tessel-" + name + " -keyout " +
               dir_.File(name + ".key") + " -out " + dir_.File(name + ".pem"));
  }

  bool Sign(const std::string& name, const std::string& ca, const std::string& names, const std::string& days) const {
    std::ofstream(dir_.File(name + ".ext")) << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\n";
    return Run("openssl req -newkey rsa:2048 -nodes -subj /CN=tessel-" + name + " -keyout " + dir_.File(name + ".key") +
               " -out " + dir_.File(name + ".csr")) &&
           Run("openssl x509 -req -in " + dir_.File(name + ".csr") + " -CA " + dir_.File(ca + ".pem") + " -CAkey " +
               dir_.File(ca + ".key") + " -set_serial " + std::to_string(name.size() * 7919 + days.size()) +
               " -days " + days + " -extfile " + dir_.File(name + ".ext") + " -out " + dir_.File(name + ".pem"));
  }

  TempDir dir_;
  bool ok_ = false;
};

}  // namespace tessel::test
