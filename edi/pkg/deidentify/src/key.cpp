#include "edi/deidentify/key.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>

#include "edi/platform/file.h"

namespace edi::deidentify {
namespace {

// The context of the key's derivations, and the number of each use: the values of kind k take
// kKindsId + k. Number 1 was the values' key before their kind counted; no use takes it again.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "x12stand";
constexpr std::uint64_t kPeopleId = 2;
constexpr std::uint64_t kKindsId = 16;
static_assert(crypto_kdf_KEYBYTES == kKeyBytes);

Error KeyError(const std::string& path, std::string_view what) { return Error::OfFile("key", path, what); }

// libsodium's own start: it picks its code for the processor and opens the random source.
// Safe to call from several threads and more than once.
Error StartSodium() {
  if (sodium_init() < 0) return Error::Make("key: the cryptography library could not start");
  return {};
}

std::uint64_t SipHash(const std::array<unsigned char, 16>& key, std::string_view bytes) {
  static_assert(crypto_shorthash_KEYBYTES == 16 && crypto_shorthash_BYTES == 8);
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key.data());
  // Read as little-endian on every machine: one load where the machine is so, as this runs
  // once per value.
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, out, sizeof word);
  } else {
    for (int i = crypto_shorthash_BYTES - 1; i >= 0; --i) word = word << 8 | out[i];
  }
  return word;
}

}  // namespace

Key::Key(const std::array<unsigned char, kKeyBytes>& bytes) {
  for (std::size_t kind = 0; kind < values_.size(); ++kind) {
    crypto_kdf_derive_from_key(values_[kind].data(), values_[kind].size(), kKindsId + kind, kContext, bytes.data());
  }
  crypto_kdf_derive_from_key(people_.data(), people_.size(), kPeopleId, kContext, bytes.data());
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
  char hex[17];
  for (std::size_t i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  fingerprint_ = hex;
}

Key::~Key() {
  sodium_memzero(values_.data(), sizeof values_);
  sodium_memzero(people_.data(), people_.size());
}

Error Key::Create(const std::string& path, std::shared_ptr<const Key>& key) {
  if (Error err = StartSodium(); !err.ok()) return err;
  std::array<unsigned char, kKeyBytes> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  platform::File file;
  const platform::File::CreateResult created = platform::File::CreateNew(path, 0600, file);
  if (created.nameTaken) return KeyError(path, "already exists; a key file is never replaced");
  if (!created.error.ok()) return created.error;
  Error written = file.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  if (written.ok()) key = std::make_shared<const Key>(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return written;
}

Error Key::Load(const std::string& path, std::shared_ptr<const Key>& key) {
  if (Error err = StartSodium(); !err.ok()) return err;
  platform::File file;
  if (Error err = platform::File::Open(path, file); !err.ok()) return err;
#ifndef _WIN32
  // As ssh does with a private key: a key others may read is no longer a secret, and one
  // they may write is no longer the user's.
  if (const std::uint32_t mode = file.Permissions(); (mode & 077) != 0) {
    char octal[16];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 0777));
    return KeyError(path, std::string("permissions ") + octal +
                              " let others read or change it; make it private with: chmod 600 " + path);
  }
#endif
  // One byte more than a key, to tell a long file from a key.
  std::array<unsigned char, kKeyBytes + 1> bytes{};
  std::size_t size = 0;
  for (;;) {
    const auto r = file.Read({reinterpret_cast<char*>(bytes.data()) + size, bytes.size() - size});
    if (!r.error.ok()) return r.error;
    size += r.bytes;
    if (r.end || size == bytes.size()) break;
  }
  std::array<unsigned char, kKeyBytes> exact;
  std::copy_n(bytes.begin(), kKeyBytes, exact.begin());
  sodium_memzero(bytes.data(), bytes.size());
  if (size != kKeyBytes) {
    sodium_memzero(exact.data(), exact.size());
    return KeyError(path, (size > kKeyBytes ? std::string("longer than") : std::to_string(size) + " bytes, not") +
                              " a key's " + std::to_string(kKeyBytes) + " bytes; is it a key file?");
  }
  key = std::make_shared<const Key>(exact);
  sodium_memzero(exact.data(), exact.size());
  return {};
}

std::uint64_t Key::ValueSeed(ElementKind kind, std::string_view value) const {
  return SipHash(values_[static_cast<std::size_t>(kind)], value);
}

std::uint64_t Key::PersonSeed(std::string_view identifier) const { return SipHash(people_, identifier); }

}  // namespace edi::deidentify
