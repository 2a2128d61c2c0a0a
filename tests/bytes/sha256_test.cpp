// SHA-256 against the examples of FIPS 180-4 and against sha256sum of files, with the
// processor's instructions and with the plain C++ blocks.
#include "bytes/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace quenbrel {
namespace {

std::span<const std::uint8_t> Span(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The digest of text fed in pieces of piece bytes.
std::string HexInPieces(const std::string& text, std::size_t piece) {
  Sha256 sha;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    sha.Update(Span(text.substr(at, piece)));
  }
  return HexDigest(sha.Finish());
}

#ifndef _WIN32  // the sha256sum of GNU coreutils
std::string Sha256sum(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char hex[65] = {};
  const std::size_t n = std::fread(hex, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(hex, n);
}
#endif

class Sha256Blocks : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { SetSha256InstructionsForTesting(GetParam()); }
  void TearDown() override { SetSha256InstructionsForTesting(true); }
};

INSTANTIATE_TEST_SUITE_P(, Sha256Blocks, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Instructions" : "Plain"; });

TEST_P(Sha256Blocks, GivesTheDigestsOfTheStandardsExamples) {
  struct Example {
    std::string message;
    const char* digest;
  };
  const Example examples[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Example& example : examples) {
    SCOPED_TRACE(example.message.substr(0, 20));
    EXPECT_EQ(HexDigest(Sha256Of(Span(example.message))), example.digest);
    // Pieces that end inside a block, on its end, and span several.
    for (const std::size_t piece : {1, 55, 63, 64, 65, 1000}) {
      EXPECT_EQ(HexInPieces(example.message, piece), example.digest) << "pieces of " << piece;
    }
  }
}

#ifndef _WIN32
TEST_P(Sha256Blocks, AgreesWithSha256sumOnFiles) {
  test::TempDir dir;
  // Lengths around the padding's edge (55, 56, 64 bytes) and a file of many blocks.
  for (const std::size_t size : {55, 56, 63, 64, 119, 120, 3 * 65536 + 17}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
    const std::string path = dir.File("bytes" + std::to_string(size));
    test::WriteBytes(path, bytes);
    EXPECT_EQ(HexDigest(Sha256Of(Span(bytes))), Sha256sum(path)) << size << " bytes";
  }
}
#endif

TEST(Sha256, StartsAgainAfterFinish) {
  Sha256 sha;
  sha.Update(Span("abc"));
  sha.Finish();
  sha.Update(Span("abc"));
  EXPECT_EQ(HexDigest(sha.Finish()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace quenbrel
