/*
 * Decodes and checks the signatures of the minisign tool, with libsodium doing the Base64, BLAKE2b
 * and Ed25519 work. Key and signature both arrive as Base64 around a small text whose second line
 * is Base64 again, so each parser decodes, splits into lines and decodes once more. The bytes of
 * that line are two for the algorithm, eight of key id, then the key or the signature. A caller
 * that streams its data feeds MinisignHasher and passes the hash to verify_minisign_signature,
 * which needs the data itself for the legacy form.
 */
#include "framework/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace velmo::framework::updater {

namespace {

constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment:";
constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
constexpr std::size_t kKeyIdSize = 8;
// 2 algorithm bytes, 8 of key id and 32 of Ed25519 key make 42; a signature has 64 bytes in place
// of the 32, which makes 74.
constexpr std::size_t kPublicKeySize = 2 + kKeyIdSize + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureSize = 2 + kKeyIdSize + crypto_sign_BYTES;

// sodium_init returns 0 the first time and 1 when it has already run, so both count as ready.
bool sodium_ready() { return sodium_init() >= 0; }  // idempotent and thread-safe

// White space is skipped, but other text after the Base64 is refused: given `end`, libsodium
// reports where it stopped instead of failing, so the comparison with the end of `text` is what
// rejects the leftovers.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // Room for three bytes per four characters, plus three for a partial group: 56 characters
  // reserve 45 bytes, and the 42 of a public key fit.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a text, each without its line break ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\r\nb\n" gives "a" and "b", since a final line break adds no empty line. The views point
  // into the caller's text, which must outlive them.
  while (!text.empty()) {
    const auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return lines;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string hex_key_id(std::span<const std::uint8_t> key_id) {
  // minisign shows key ids as the little-endian 64-bit number in upper-case hexadecimal.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // From the last byte to the first, high half before low: the bytes 0x34 0x12 come out as "1234".
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0xF];
  }
  return text;
}

}  // namespace

Expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64_text) {
  const auto text = decode_base64(base64_text);
  if (!text) return Unexpected(std::string("the updater public key is not Base64"));
  const auto lines = lines_of(as_text(*text));
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedCommentPrefix)) {
    return Unexpected(std::string("the updater public key is not a minisign public key text"));
  }
  const auto key = decode_base64(lines[1]);
  if (!key || key->size() != kPublicKeySize) {
    return Unexpected(std::string("the updater public key is not a minisign public key"));
  }
  // A key is marked "Ed" whichever form its signatures take; "ED" occurs in signatures alone.
  if ((*key)[0] != 'E' || (*key)[1] != 'd') {
    return Unexpected(std::string("the updater public key uses an unsupported algorithm"));
  }
  MinisignPublicKey parsed;
  std::copy_n(key->begin() + 2, kKeyIdSize, parsed.key_id.begin());
  std::copy_n(key->begin() + 2 + kKeyIdSize, parsed.key.size(), parsed.key.begin());
  return parsed;
}

// The header reserves plain bytes for libsodium's state, so the casts below hold only while that
// state fits their size and alignment.
static_assert(sizeof(crypto_generichash_state) <= 384 && alignof(crypto_generichash_state) <= 64);

MinisignHasher::MinisignHasher() {
  sodium_ready();
  // No key, and the longest output, 64 bytes, which is the size of Blake2b512; the length given
  // here must match the one finish asks for.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          crypto_generichash_BYTES_MAX);
}

void MinisignHasher::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()), piece.data(), piece.size());
}

// Finalising uses up the state, so this is called once, after the last update.
Blake2b512 MinisignHasher::finish() {
  Blake2b512 hash{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), hash.data(), hash.size());
  return hash;
}

bool is_prehashed_minisign_signature(std::string_view base64_signature_text) {
  const auto text = decode_base64(base64_signature_text);
  if (!text) return false;
  const auto lines = lines_of(as_text(*text));
  if (lines.size() < 2) return false;
  const auto signature = decode_base64(lines[1]);
  // Size and algorithm bytes decide, nothing more: a true result says which input verification
  // needs, not that the signature is valid.
  return signature && signature->size() == kSignatureSize && (*signature)[0] == 'E' && (*signature)[1] == 'D';
}

Expected<std::string, std::string> verify_minisign_signature(const MinisignPublicKey& key,
                                                             std::string_view base64_signature_text,
                                                             std::span<const std::uint8_t> data,
                                                             const std::optional<Blake2b512>& data_hash) {
  if (!sodium_ready()) return Unexpected(std::string("the signature library could not be initialised"));
  const auto text = decode_base64(base64_signature_text);
  if (!text) return Unexpected(std::string("the package signature is not Base64"));
  const auto lines = lines_of(as_text(*text));
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedCommentPrefix) ||
      !lines[2].starts_with(kTrustedCommentPrefix)) {
    return Unexpected(std::string("the package signature is not a minisign signature text"));
  }
  const auto signature = decode_base64(lines[1]);
  if (!signature || signature->size() != kSignatureSize) {
    return Unexpected(std::string("the package signature is not a minisign signature"));
  }
  const bool prehashed = (*signature)[0] == 'E' && (*signature)[1] == 'D';
  const bool legacy = (*signature)[0] == 'E' && (*signature)[1] == 'd';
  if (!prehashed && !legacy) return Unexpected(std::string("the package signature uses an unsupported algorithm"));
  const std::span<const std::uint8_t> key_id(signature->data() + 2, kKeyIdSize);
  // The key id is only a label, compared first to give a clearer message than a failed signature
  // would; the Ed25519 checks below decide.
  if (!std::equal(key_id.begin(), key_id.end(), key.key_id.begin())) {
    return Unexpected("the package was signed with another key (key id " + hex_key_id(key_id) + ", expected " +
                      hex_key_id(key.key_id) + ")");
  }
  const std::uint8_t* signature_bytes = signature->data() + 2 + kKeyIdSize;

  Blake2b512 hash{};
  // The legacy form signs the data itself and ignores `data_hash`. The pre-hashed form with a hash
  // given never reads `data`, which may then be empty, as it is when Updater::download_to calls.
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    if (data_hash) {
      hash = *data_hash;
    } else {
      crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    }
    message = hash;
  }
  if (crypto_sign_verify_detached(signature_bytes, message.data(), message.size(), key.key.data()) != 0) {
    return Unexpected(std::string("the package signature is not valid"));
  }

  // The global signature covers the file's signature followed by the trusted comment.
  const auto trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  const auto global_signature = decode_base64(lines[3]);
  if (!global_signature || global_signature->size() != crypto_sign_BYTES) {
    return Unexpected(std::string("the package signature's trusted comment has no valid signature"));
  }
  // Rebuilds the signed bytes: the 64 of the file's signature, then the comment without its
  // prefix, so a comment of 20 characters makes 84. Including the signature stops a comment from
  // being moved to another file's signature.
  std::vector<std::uint8_t> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  if (crypto_sign_verify_detached(global_signature->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return Unexpected(std::string("the package signature's trusted comment has no valid signature"));
  }
  return std::string(trusted_comment);
}

}  // namespace velmo::framework::updater
