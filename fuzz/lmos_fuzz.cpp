// SPDX-License-Identifier: MIT
// The leave-mail-on-server records ("lmos.dat"), which a crash or another program may leave damaged: parsing must
// survive any bytes, and what is parsed, written and parsed again must write the same text.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "pop/ServerRecords.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tessel::fuzz::LimitAllocations(argc, argv, 64);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tessel::RecordFile records;
  records.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text = records.Format();
  tessel::RecordFile again;
  again.Parse(text);
  tessel::fuzz::Require(again.Format() == text);
  tessel::fuzz::Require(again.accounts.size() == records.accounts.size());
  return 0;
}
