// Differential test: our control-message reader and Boost.JSON agree on which inputs are
// valid JSON, and on the fields of the messages both accept, over a generated corpus.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "protocol/control_message.h"
#include "unit/printable.h"
#include "unit/control_message_oracle.h"

namespace verdalo::protocol {
namespace {

using test_support::printable;

// Valid messages the corpus is grown from: every kind of value, escape and number form.
const std::vector<std::string> kSeeds = {
    R"({"t":"move","dx":3.5,"dy":-1.25})",
    R"({"t":"click"})",
    R"({"T":"wheel","DY":-10,"Dx":3e0})",
    R"({"t":"key","text":"h\u00e9llo \ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t"})",
    "{\"t\":\"key\",\"text\":\"\xE4\xBD\xA0\xE5\xA5\xBD\xF0\x9F\x98\x80\"}",
    R"({"t":"vk","code":8})",
    R"({"t":"vk","code":65535,"name":null})",
    R"({"t":"combo","name":"showdesktop"})",
    R"({"t":"zoom","dx":-1,"extra":[1,-2.5e-3,true,false,null,{"a":{}},[[]]]})",
    R"( { "t" : "phone_joined" , "x" : { "y" : [ 1 , 2 ] } } )",
    R"({"dx":0.1,"dy":-0,"code":0,"text":"","name":"\u0041"})",
    R"({"t":"move","dx":12345678901234567890,"dy":1.7976931348623157e308})",
    R"({"t":"move","dx":1E-7,"dy":-9.999e+2})",
    R"({"t":"a","T":"b","t":null})",
    "null",
    "[1,2,3]",
    R"("text")",
    "{}",
};

// Bytes that matter to the grammar, used for insertions and replacements.
const std::string kAlphabet = "{}[]:,\"\\ \t\n\r0123456789-+.eEtrufalsnu/bfx\xC3\xA9\xFF\x01";

std::string mutate(const std::string& seed, std::mt19937& rng, const std::vector<std::string>& seeds) {
  std::string s = seed;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n == 0 ? 1 : n)); };
  const int steps = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 8) {
      case 0:  // delete one byte
        if (!s.empty()) s.erase(pick(s.size()), 1);
        break;
      case 1:  // insert a grammar byte
        s.insert(pick(s.size() + 1), 1, kAlphabet[pick(kAlphabet.size())]);
        break;
      case 2:  // replace a byte with a grammar byte
        if (!s.empty()) s[pick(s.size())] = kAlphabet[pick(kAlphabet.size())];
        break;
      case 3:  // replace a byte with any byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng() & 0xFF);
        break;
      case 4:  // truncate
        s.resize(pick(s.size() + 1));
        break;
      case 5: {  // duplicate a span
        if (s.empty()) break;
        const std::size_t from = pick(s.size());
        const std::size_t len = 1 + pick(std::min<std::size_t>(8, s.size() - from));
        s.insert(pick(s.size() + 1), s.substr(from, len));
        break;
      }
      case 6: {  // splice in a span of another seed
        const std::string& other = seeds[pick(seeds.size())];
        const std::size_t from = pick(other.size());
        const std::size_t len = 1 + pick(other.size() - from);
        s.insert(pick(s.size() + 1), other.substr(from, len));
        break;
      }
      default:  // swap two bytes
        if (s.size() >= 2) std::swap(s[pick(s.size())], s[pick(s.size())]);
        break;
    }
  }
  return s;
}

TEST(ControlMessageDifferential, SeedsAgreeWithBoostJson) {
  for (const auto& s : kSeeds) {
    const auto a = oracle::compare(s);
    EXPECT_TRUE(a.compared) << s;
    EXPECT_TRUE(a.syntaxAgrees && a.contentAgrees) << a.detail << ": " << s;
  }
}

TEST(ControlMessageDifferential, MutatedCorpusAgreesWithBoostJson) {
  std::mt19937 rng(20240601);
  constexpr int kInputs = 200000;
  int compared = 0, validJson = 0, invalidJson = 0, acceptedMessages = 0, failures = 0;
  for (int i = 0; i < kInputs; ++i) {
    const std::string input = mutate(kSeeds[rng() % kSeeds.size()], rng, kSeeds);
    const auto a = oracle::compare(input);
    if (!a.compared) continue;
    ++compared;
    clientMsg m;
    const DecodeOutcome ours = decodeClientMsgInto(input, m);
    (ours == DecodeOutcome::badSyntax ? invalidJson : validJson)++;
    if (ours == DecodeOutcome::ok) ++acceptedMessages;
    if (!a.syntaxAgrees || !a.contentAgrees) {
      ++failures;
      if (failures <= 20) ADD_FAILURE() << a.detail << ": " << printable(input);
    }
  }
  EXPECT_EQ(failures, 0);
  // The corpus must exercise both sides of the syntax question, and accepted messages.
  EXPECT_GT(compared, kInputs * 9 / 10);
  EXPECT_GT(validJson, kInputs / 10);
  EXPECT_GT(invalidJson, kInputs / 10);
  EXPECT_GT(acceptedMessages, kInputs / 20);
}

// Valid JSON that Boost.JSON 1.81 rejects: unpaired surrogate escapes are compared after
// neutralising them; exponents beyond 2^31 are left out of the comparison and checked here.
TEST(ControlMessageDifferential, KnownDifferences) {
  const struct {
    const char* text;
    bool compared;
    DecodeOutcome want;
  } rows[] = {
      {R"({"t":"key","text":"\ud800"})", true, DecodeOutcome::ok},
      {R"({"t":"key","text":"\udc00\ud800"})", true, DecodeOutcome::ok},
      {R"({"t":"key","text":"\ud800\u"})", true, DecodeOutcome::badSyntax},
      {R"({"x":1e9999999999,"t":"click"})", false, DecodeOutcome::ok},
      {R"({"dx":1e9999999999})", false, DecodeOutcome::badContent},
      {R"({"dx":1e-9999999999})", false, DecodeOutcome::ok},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    const auto a = oracle::compare(r.text);
    EXPECT_EQ(a.compared, r.compared);
    EXPECT_TRUE(a.syntaxAgrees && a.contentAgrees) << a.detail;
    clientMsg m;
    EXPECT_EQ(decodeClientMsgInto(r.text, m), r.want);
  }
}

// The oracle itself can fail: it flags a reader that disagrees with Boost.JSON.
TEST(ControlMessageDifferential, OracleSpotsDisagreement) {
  const auto e = oracle::expectedFrom(boost::json::parse(R"({"T":"click","dx":"1"})"));
  EXPECT_TRUE(e.decidable);
  EXPECT_FALSE(e.valid);
  const auto f = oracle::expectedFrom(boost::json::parse(R"({"Text":"a","name":"b","code":7})"));
  EXPECT_TRUE(f.valid);
  EXPECT_EQ(f.msg.Text, "a");
  EXPECT_EQ(f.msg.Name, "b");
  EXPECT_EQ(f.msg.Code, 7);
}

}  // namespace
}  // namespace verdalo::protocol
