#pragma once
// Helpers shared by the crypto tests: files, the openssl program, and
// key pairs made once per test program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "crypto/AuthorKeys.h"
#include "support/TempFolder.h"

namespace nimbrel::testing {

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Runs an openssl command line (arguments already quoted); true on exit status 0.
inline bool OpenSsl(const std::string& arguments) {
  const std::string command = "openssl " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Key pairs are slow to make; each test program makes these two once.
inline const TRsaKey& PlayerKey() {
  static const TRsaKey key = TRsaKey::Generate();
  return key;
}
inline const TRsaKey& AuthorKey() {
  static const TRsaKey key = TRsaKey::Generate();
  return key;
}

}  // namespace nimbrel::testing
