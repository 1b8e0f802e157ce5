#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "edi/deidentify/element_kinds.h"
#include "edi/platform/error.h"

namespace edi::deidentify {

using platform::Error;

// The bytes of a key file: random, from the system's secure source.
inline constexpr std::size_t kKeyBytes = 32;

// The secret behind consistent replacements: under one key a value of one kind always gets
// the same stand-in, in every file, run, process and machine. Only keys derived from the
// file's bytes are kept, never the bytes themselves.
class Key {
 public:
  // Writes a new key into a file created at path with permissions 0600, and gives it in key;
  // a file, folder or link that stands there is never replaced. Errors read "key PATH: ..."
  // or "open PATH: ..." with the system's words. Create("claims.key", key) makes claims.key,
  // 32 random bytes that only its owner may read or write; a second call there fails with
  // "key claims.key: already exists; a key file is never replaced".
  static Error Create(const std::string& path, std::shared_ptr<const Key>& key);

  // Reads the key file at path. Refuses a file that is missing, unreadable, not of kKeyBytes
  // bytes, or (on POSIX systems) open to group or others, saying how to put it right: for a
  // claims.key of mode 0644, "key claims.key: permissions 0644 let others read or change it;
  // make it private with: chmod 600 claims.key".
  static Error Load(const std::string& path, std::shared_ptr<const Key>& key);

  // A key from its bytes, for tests and for files already read: Key({1, 2, 3}), the rest zeros.
  explicit Key(const std::array<unsigned char, kKeyBytes>& bytes);
  // Wipes the derived keys, so that they do not linger in freed memory.
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // A short name of the key for display: 16 hex digits of an unkeyed hash of its bytes,
  // which tells keys apart and gives nothing of them away: "d487326614f06641" for Key({1, 2, 3}).
  const std::string& Fingerprint() const { return fingerprint_; }

  // The keyed hash of a value's bytes as they stand in an element of the kind `kind`: the seed
  // of its stand-in. Each kind hashes under a key of its own, so that the same bytes as a
  // postal code and as a procedure code seed unrelated stand-ins, while a member's ID seeds one
  // wherever it stands as an identifier. Under Key({1, 2, 3}),
  // ValueSeed(ElementKind::PersonName, "WHITAKER") is 14094530290816837491 in every file, run and
  // machine.
  std::uint64_t ValueSeed(ElementKind kind, std::string_view value) const;

  // The keyed hash of a person's identifier: the seed of the days their dates move by. With
  // no identifier, a hash of the key alone. Under Key({1, 2, 3}), PersonSeed("123456789"), for
  // the member of NM1*IL*1*WHITAKER****MI*123456789~, is 15290992324353014992.
  std::uint64_t PersonSeed(std::string_view identifier) const;

 private:
  // SipHash keys, one for each use and one for the values of each kind, so that a value's
  // stand-in says nothing of its offset nor of the same bytes' stand-in in another kind.
  std::array<std::array<unsigned char, 16>, kElementKinds> values_{};
  std::array<unsigned char, 16> people_{};
  std::string fingerprint_;
};

}  // namespace edi::deidentify
