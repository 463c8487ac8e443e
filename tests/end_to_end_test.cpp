// End to end: a headless run with a fixed key script, checked against
// digests recorded from a reviewed run. A deliberate change that alters
// frames or sound needs the digests recorded again:
//   QS_RECORD_DIGESTS=1 build/release/tests/qs_tests --gtest_filter='EndToEnd.*'
// then review the frames of a capture of the same run
//   quasarium --headless --capture cap --keys 9500:1,10500:2,11500:3,12500:ctrl-c,17000:1,19000:esc
// and commit tests/data/end_to_end_digests.txt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "assets/content.h"
#include "pack/pack.h"
#include "platform/machine/digest.h"
#include "platform/machine/machine.h"
#include "platform/machine/sound.h"
#include "test_support.h"

namespace {

constexpr const char* kDigestFile = QS_SOURCE_DIR "/tests/data/end_to_end_digests.txt";

class DigestHost : public qs_test::CallbackHost {
 public:
  std::vector<std::string> lines;
  void OnRefresh(const pc::Vga& vga, int64_t index, int64_t time) override {
    CallbackHost::OnRefresh(vga, index, time);
    if (index % 50 == 0) lines.push_back("frame " + std::to_string(index) + " " + Hex(qs_test::ScreenDigest(vga)));
    refreshes_ = index + 1;
  }
  bool WantsSound() const override { return true; }
  void OnAudio(std::span<const int16_t> samples) override {
    for (int16_t s : samples) {
      const std::array<uint8_t, 2> b{static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)};
      audio_.Add(b);
      if (++count_ % pc::sound::kSampleRate == 0) {
        lines.push_back("audio " + std::to_string(count_ / pc::sound::kSampleRate) + " " + Hex(audio_.value()));
        audio_ = pc::Digest();
      }
    }
  }
  // The machine as the run left it.
  void Finish(const pc::Machine& machine) {
    lines.push_back("end after " + std::to_string(refreshes_) + " refreshes " +
                    Hex(qs_test::ScreenDigest(machine.vga)));
    lines.push_back("samples " + std::to_string(count_));
  }

 private:
  static std::string Hex(uint64_t v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
  }
  int64_t refreshes_ = 0;
  pc::Digest audio_;
  int64_t count_ = 0;
};

// The keyed run on the current content, as checkpoint lines.
std::vector<std::string> KeyedRunDigests() {
  qs_test::ScopedTempDir dir;
  pc::Machine machine;
  DigestHost host;
  const auto [code, screen] = host::RunIntroOn(machine, host, qs_test::Keys({{9500, "1"}, {10500, "2"}, {11500, "3"},
                                                                  {12500, "ctrl-c"}, {17000, "1"}, {19000, "esc"}}));
  host.Finish(machine);
  EXPECT_EQ(code, 0);
  host.lines.push_back("screen " + std::to_string(std::count(screen.begin(), screen.end(), '\n')) + " rows");
  return host.lines;
}

void ExpectRecordedDigests(const std::vector<std::string>& lines) {
  std::ifstream in(kDigestFile);
  ASSERT_TRUE(in) << "no recorded digests; record them with QS_RECORD_DIGESTS=1";
  std::vector<std::string> recorded;
  for (std::string l; std::getline(in, l);) recorded.push_back(l);
  for (std::size_t i = 0; i < std::max(recorded.size(), lines.size()); ++i) {
    const std::string want = i < recorded.size() ? recorded[i] : "(nothing)";
    const std::string got = i < lines.size() ? lines[i] : "(nothing)";
    ASSERT_EQ(got, want) << "first difference at checkpoint " << i
                         << "; look at that refresh in a capture of the same run";
  }
}

TEST(EndToEnd, KeyedRunMatchesTheRecordedDigests) {
  const std::vector<std::string> lines = KeyedRunDigests();
  if (std::getenv("QS_RECORD_DIGESTS")) {
    std::ofstream out(kDigestFile);
    for (const auto& l : lines) out << l << "\n";
    ASSERT_TRUE(out) << "cannot write " << kDigestFile;
    GTEST_SKIP() << "recorded " << lines.size() << " digests in " << kDigestFile;
  }
  ExpectRecordedDigests(lines);
}

// The built-in intro exported as a pack and run from it is the built-in run.
TEST(EndToEnd, TheExportedPackRunsToTheRecordedDigests) {
  {
    qs_test::ScopedTempDir dir;
    ASSERT_EQ(pack::ExportPack("pack"), "");
    pack::LoadResult loaded = pack::LoadPack("pack");
    ASSERT_TRUE(loaded.content) << loaded.error;
    UseContent(std::move(*loaded.content));
  }
  const std::vector<std::string> lines = KeyedRunDigests();
  UseContent(BuiltInContent());
  ExpectRecordedDigests(lines);
}

}  // namespace
