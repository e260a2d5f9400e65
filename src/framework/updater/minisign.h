// minisign signatures checked with libsodium: the public key and signature texts that the
// minisign tool writes, the legacy ("Ed", Ed25519 over the file) and the pre-hashed ("ED",
// Ed25519 over the file's BLAKE2b-512 hash) algorithms, the key id, and the global
// signature that covers the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/expected.h"

namespace velmo::framework::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `base64_text` is the Base64 form of a public-key text ("untrusted comment: ..." and the
// key line).
[[nodiscard]] Expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_text);

using Blake2b512 = std::array<std::uint8_t, 64>;

// The BLAKE2b-512 hash of data that arrives in pieces, for the pre-hashed algorithm.
class MinisignHasher {
 public:
  MinisignHasher();
  void update(std::span<const std::uint8_t> piece);
  [[nodiscard]] Blake2b512 finish();

 private:
  alignas(64) std::array<unsigned char, 384> state_{};  // crypto_generichash_state
};

// Whether the Base64 form of a signature text is of the pre-hashed algorithm, which needs
// only the hash of the data; false for the legacy form and for what is not a signature.
[[nodiscard]] bool is_prehashed_minisign_signature(std::string_view base64_signature_text);

// Checks the Base64 form of a signature text against `data`; on success, the trusted
// comment (the text after "trusted comment: "), whose content is vouched for by the key.
// `data_hash`, when given, is the BLAKE2b-512 hash of `data`, already computed.
[[nodiscard]] Expected<std::string, std::string> verify_minisign_signature(
    const MinisignPublicKey& key, std::string_view base64_signature_text, std::span<const std::uint8_t> data,
    const std::optional<Blake2b512>& data_hash = std::nullopt);

}  // namespace velmo::framework::updater
