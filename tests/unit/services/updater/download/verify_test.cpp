/*
 * Checks verify_package against Minisign signatures made on the spot with newly generated keys, so
 * no key or signature is stored in the source. Signature and public key go in as Base64 around
 * Minisign text, and the tests break one layer at a time: the outer Base64, the UTF-8 text, the
 * line structure, then the cryptographic check. The error kind and message show which layer
 * refused the input, so the tests look at these and not at failure alone. Tests that concern both
 * signature schemes run twice through a bool parameter, while the table tests pair a damaged input
 * with the text it must produce.
 */
#include "services/updater/download/verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/base64.h"
#include "tests/support/minisign_builder.h"

namespace tallowmere::updater {
namespace {

using testing::b64;
using testing::bytes;
using testing::MinisignKey;
using testing::sign;
using testing::SignatureParts;

// The explicit length keeps the bytes after the embedded NUL; without it the string would end
// after 17 characters. The 30 bytes are the 29 characters written here plus the literal's own
// terminating NUL.
const std::vector<std::uint8_t> kPackage = bytes(std::string("\x1f\x8b package bytes \0 with a NUL", 30));

// ASSERT_FALSE leaves only this helper, not the calling test, and keeps error() from being read on
// a success. A caller that loops therefore goes on to its next input after a failure.
void expect_rejected(const UpdateResult<void>& result, const std::string& text) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, UpdateErrorKind::SignatureRejected);
  EXPECT_EQ(result.error().message, text);
}

// The parameter picks the scheme: false signs the package bytes themselves, true signs their hash.
// GoogleTest builds a new fixture object for each test, so tests do not share a key.
class VerifyBothAlgorithms : public ::testing::TestWithParam<bool> {
 protected:
  MinisignKey key = MinisignKey::generate();
  bool prehashed() const { return GetParam(); }
};

TEST_P(VerifyBothAlgorithms, AcceptsGenuineSignature) {
  auto sig = sign(key, kPackage, prehashed());
  auto result = verify_package(kPackage, b64(sig.text()), key.public_b64());
  EXPECT_TRUE(result.ok()) << result.error().message;
}

// This text comes from comparing key ids: two generated keys carry different ids, and the next
// test shows that equal ids lead to the other message.
TEST_P(VerifyBothAlgorithms, RejectsOtherKey) {
  MinisignKey other = MinisignKey::generate();
  auto sig = sign(other, kPackage, prehashed());
  expect_rejected(verify_package(kPackage, b64(sig.text()), key.public_b64()),
                  "The signature was created with a different key than the one provided");
}

TEST_P(VerifyBothAlgorithms, RejectsOtherKeyWearingTheSameKeyId) {
  MinisignKey other = MinisignKey::generate();
  // With equal ids the mismatch no longer shows in the id, so the signature itself has to fail
  // against the public key.
  other.key_id = key.key_id;
  auto sig = sign(other, kPackage, prehashed());
  expect_rejected(verify_package(kPackage, b64(sig.text()), key.public_b64()), "The signature verification failed");
}

TEST_P(VerifyBothAlgorithms, RejectsTamperedPackage) {
  auto sig = sign(key, kPackage, prehashed());
  // For the 30-byte package these are offsets 0, 15 and 29. Each turn flips the lowest bit in a
  // new copy, so exactly one byte differs from what was signed.
  for (std::size_t at : {std::size_t{0}, kPackage.size() / 2, kPackage.size() - 1}) {
    auto tampered = kPackage;
    tampered[at] ^= 0x01;
    expect_rejected(verify_package(tampered, b64(sig.text()), key.public_b64()), "The signature verification failed");
  }
  // The signed bytes are still there as a prefix, so this case fails verification only if the
  // whole length is covered.
  auto longer = kPackage;
  longer.push_back(0);
  expect_rejected(verify_package(longer, b64(sig.text()), key.public_b64()), "The signature verification failed");
}

TEST_P(VerifyBothAlgorithms, RejectsTamperedTrustedComment) {
  auto sig = sign(key, kPackage, prehashed());
  // The package signature still matches here. The trusted comment is covered by the global
  // signature alone, so that is the check that must fail.
  sig.trusted_comment += " ";
  expect_rejected(verify_package(kPackage, b64(sig.text()), key.public_b64()), "The signature verification failed");
}

TEST_P(VerifyBothAlgorithms, RejectsGlobalSignatureOfAnotherSignature) {
  auto sig = sign(key, kPackage, prehashed());
  // Key and trusted comment are the same for both, which leaves one difference: a global signature
  // also covers the package signature, and this one was made over that of another package.
  auto other = sign(key, bytes("another package"), prehashed(), sig.trusted_comment);
  sig.global_signature = other.global_signature;
  expect_rejected(verify_package(kPackage, b64(sig.text()), key.public_b64()), "The signature verification failed");
}

// A signature made by one scheme and labelled as the other must not verify:
// the label decides what the signature covers.
TEST_P(VerifyBothAlgorithms, RejectsSignatureUnderTheOtherAlgorithmLabel) {
  // Only the label changes after signing. With the parameter true, a signature over the hash is
  // checked as if it covered the package bytes; with false it is the other way round.
  auto relabelled = sign(key, kPackage, prehashed());
  relabelled.algorithm = prehashed() ? "Ed" : "ED";  // the global signature does not cover the label
  expect_rejected(verify_package(kPackage, b64(relabelled.text()), key.public_b64()),
                  "The signature verification failed");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, VerifyBothAlgorithms, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Prehashed" : "Legacy"; });

// The data() pointer of an empty vector may be null, which makes a length of zero a case of its
// own.
TEST(Verify, EmptyPackageWithGenuineSignature) {
  auto key = MinisignKey::generate();
  std::vector<std::uint8_t> empty;
  auto sig = sign(key, empty, true);
  EXPECT_TRUE(verify_package(empty, b64(sig.text()), key.public_b64()).ok());
}

TEST(Verify, ToleratesMissingFinalLineBreakAndCrLf) {
  auto key = MinisignKey::generate();
  auto text = sign(key, kPackage, true).text();
  auto no_final = text.substr(0, text.size() - 1);
  std::string crlf;
  // Both branches build a std::string so that the conditional has one type; a "\n" grows to two
  // characters and the rest is copied.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_package(kPackage, b64(no_final), key.public_b64()).ok());
  EXPECT_TRUE(verify_package(kPackage, b64(crlf), key.public_b64()).ok());
}

// PrintTo is a friend so that GoogleTest finds it by argument-dependent lookup and prints the case
// name in place of the object's raw bytes.
struct Base64Case {
  const char* name;
  std::string text;
  std::string message;
  friend void PrintTo(const Base64Case& c, std::ostream* os) { *os << c.name; }
};

class VerifyBadBase64 : public ::testing::TestWithParam<Base64Case> {};

// One faulty text plays both roles in turn beside a genuine partner, so the error can only come
// from the role under test.
TEST_P(VerifyBadBase64, SignatureAndKeyReportTheDecoderText) {
  auto key = MinisignKey::generate();
  auto sig = b64(sign(key, kPackage, true).text());
  const auto& c = GetParam();

  auto bad_signature = verify_package(kPackage, c.text, key.public_b64());
  ASSERT_FALSE(bad_signature.ok());
  EXPECT_EQ(bad_signature.error().kind, UpdateErrorKind::BadBase64);
  EXPECT_EQ(bad_signature.error().message, c.message);

  auto bad_key = verify_package(kPackage, sig, c.text);
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.error().kind, UpdateErrorKind::BadBase64);
  EXPECT_EQ(bad_key.error().message, c.message);
}

// Offsets count from 0 and symbols are given as ASCII codes: "!" is 33 and follows 12 good
// characters, "=" is 61 at offset 2. In "QR==" the R (82) stands for the bits 010001, of which the
// first two complete the byte 0x41 and the other four should be zero; the canonical form is
// "QQ==".
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyBadBase64,
    ::testing::Values(Base64Case{"SymbolOutsideAlphabet", "dW50cnVzdGVk!Q==", "Invalid symbol 33, offset 12."},
                      Base64Case{"Length", "dW50c", "Invalid input length: 5"},
                      Base64Case{"PaddingInTheMiddle", "dW==dW50", "Invalid symbol 61, offset 2."},
                      Base64Case{"LastSymbolWithUnusedBits", "QR==", "Invalid last symbol 82, offset 1."}),
    [](const auto& info) { return info.param.name; });

TEST(Verify, NonUtf8SignatureOrKeyIsNotText) {
  auto key = MinisignKey::generate();
  auto sig = b64(sign(key, kPackage, true).text());
  // The outer Base64 is valid, so decoding succeeds and the refusal comes from the next step: 0xff
  // and 0xfe cannot occur in UTF-8.
  const std::string not_utf8 = base64::encode(std::string("untrusted comment: \xff\xfe\n"));

  for (auto [signature, public_key] : {std::pair{not_utf8, key.public_b64()}, std::pair{sig, not_utf8}}) {
    auto result = verify_package(kPackage, signature, public_key);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::SignatureNotText);
    // The message must quote the Base64 argument as it was passed in, not the undecodable bytes
    // behind it.
    EXPECT_NE(result.error().message.find("\"" + not_utf8 + "\""), std::string::npos) << result.error().message;
    EXPECT_NE(result.error().message.find("could not be decoded"), std::string::npos);
    EXPECT_NE(result.error().message.find("valid Base64"), std::string::npos);
  }
}

// An overlong encoding and an encoded surrogate are not UTF-8 either.
TEST(Verify, IllFormedUtf8SequencesAreNotText) {
  auto key = MinisignKey::generate();
  // The third sequence is cut short: 0xe2 announces three bytes, but after 0x82 comes the line
  // feed instead of another continuation byte.
  for (std::string bad : {std::string("\xc0\xaf"), std::string("\xed\xa0\x80"), std::string("\xe2\x82")}) {
    auto result = verify_package(kPackage, base64::encode("untrusted comment: " + bad + "\n"), key.public_b64());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, UpdateErrorKind::SignatureNotText);
  }
}

// The texts are functions because key and signature exist only once the test runs, after the table
// is built. Both return plain Minisign text; the test adds the outer Base64.
struct MalformedCase {
  const char* name;
  std::function<std::string(const SignatureParts&, const MinisignKey&)> signature_text;
  std::function<std::string(const MinisignKey&)> key_text;
  std::string message;
  friend void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }
};

std::string genuine_signature(const SignatureParts& sig, const MinisignKey&) { return sig.text(); }
std::string genuine_key(const MinisignKey& key) { return key.public_text(); }

// Replaces line `index` (0-based) of a text of "\n"-ended lines.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each turn takes one line without its "\n"; characters after the last "\n" would be dropped.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // at() throws std::out_of_range for a line that does not exist, so a wrong index cannot pass as
  // an unchanged text.
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Returns the line without its "\n". The index is 0-based and must name an existing line.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

constexpr const char* kInvalid = "Invalid encoding in minisign data";

class VerifyMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(VerifyMalformed, GivesTheMinisignText) {
  auto key = MinisignKey::generate();
  auto sig = sign(key, kPackage, true);
  const auto& c = GetParam();
  // Encoding both texts afresh keeps the outer Base64 valid, so the damage reaches the Minisign
  // parser.
  expect_rejected(verify_package(kPackage, b64(c.signature_text(sig, key)), b64(c.key_text(key))), c.message);
}

// Line indexes in the signature text: 0 untrusted comment, 1 signature, 2 trusted comment, 3
// global signature. In the key text, 0 is the comment and 1 the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyMalformed,
    ::testing::Values(
        MalformedCase{
            "SignatureWithoutUntrustedComment",
            [](const SignatureParts& s, const MinisignKey&) { return replace_line(s.text(), 0, "comment: x"); },
            genuine_key, kInvalid},
        MalformedCase{"SignatureWithoutTrustedCommentPrefix",
                      [](const SignatureParts& s, const MinisignKey&) {
                        // Only the space after the colon is missing, and it belongs to the prefix.
                        return replace_line(s.text(), 2, "trusted comment:" + s.trusted_comment);
                      },
                      genuine_key, kInvalid},
        MalformedCase{"SignatureLineTooShort",
                      [](const SignatureParts& s, const MinisignKey&) {
                        // Shortening the decoded bytes and encoding them again leaves valid
                        // Base64, so the length (73 bytes instead of 74) is the sole fault.
                        auto line = base64::decode(line_of(s.text(), 1)).value();
                        line.pop_back();
                        return replace_line(s.text(), 1, base64::encode(line.data(), line.size()));
                      },
                      genuine_key, kInvalid},
        MalformedCase{"SignatureLineNotBase64",
                      [](const SignatureParts& s, const MinisignKey&) {
                        // Base64 inside the text is the parser's matter, so this gives kInvalid
                        // and not the BadBase64 error of the outer layer.
                        return replace_line(s.text(), 1, "*" + line_of(s.text(), 1).substr(1));
                      },
                      genuine_key, kInvalid},
        MalformedCase{"GlobalSignatureTooLong",
                      [](const SignatureParts& s, const MinisignKey&) {
                        std::string global(s.global_signature.begin(), s.global_signature.end());
                        return replace_line(s.text(), 3, base64::encode(global + "x"));
                      },
                      genuine_key, kInvalid},
        MalformedCase{"SignatureWithoutGlobalSignature",
                      [](const SignatureParts& s, const MinisignKey&) {
                        auto text = s.text();
                        // Starting at size - 2 skips the final "\n", so rfind stops at the one
                        // before the last line. For "a\nb\n" that is index 1, and the first 2
                        // characters, "a\n", remain.
                        return text.substr(0, text.rfind('\n', text.size() - 2) + 1);
                      },
                      genuine_key, kInvalid},
        MalformedCase{"SignatureWithTrailingLine",
                      [](const SignatureParts& s, const MinisignKey&) { return s.text() + "extra\n"; }, genuine_key,
                      kInvalid},
        MalformedCase{"SignatureWithUnknownAlgorithm",
                      [](const SignatureParts& s, const MinisignKey&) {
                        // The line keeps its length and encoding, so it parses and is then refused
                        // for its label, with a message of its own.
                        auto copy = s;
                        copy.algorithm = "EE";
                        return copy.text();
                      },
                      genuine_key, "This signature algorithm is not supported by this implementation"},
        MalformedCase{"KeyWithoutComment", genuine_signature,
                      [](const MinisignKey& k) { return k.public_text().substr(k.public_text().find('\n') + 1); },
                      kInvalid},
        MalformedCase{"KeyLineTooLong", genuine_signature,
                      [](const MinisignKey& k) {
                        // Two label bytes, an 8-byte key id and a 32-byte key make 42; the "!"
                        // makes 43.
                        std::string raw = "Ed" + std::string(k.key_id.begin(), k.key_id.end()) +
                                          std::string(k.public_key.begin(), k.public_key.end()) + "!";
                        return replace_line(k.public_text(), 1, base64::encode(raw));
                      },
                      kInvalid},
        MalformedCase{"KeyWithPrehashedAlgorithm", genuine_signature,
                      [](const MinisignKey& k) { return k.public_text("ED"); }, "Unexpected signature algorithm"},
        MalformedCase{"KeyEmpty", genuine_signature, [](const MinisignKey&) { return std::string(); }, kInvalid}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tallowmere::updater
