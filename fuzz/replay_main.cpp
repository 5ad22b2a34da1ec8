// Replays every file of a seed corpus folder through a fuzz target, so the seeds run as an ordinary test.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  std::error_code error;
  std::filesystem::directory_iterator entries(argv[1], error);
  if (error) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], error.message().c_str());
    return 2;
  }
  std::size_t replayed = 0;
  for (const auto& entry : entries) {
    // Subfolders are skipped, not searched, so seeds have to lie directly in the given folder.
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The return value is ignored because a target reports a broken rule by ending the process. An
    // empty seed file is replayed too, with size 0 and a data pointer that may be null.
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++replayed;
  }
  // A folder without seeds fails the test, since a run that checked nothing would otherwise pass.
  if (replayed == 0) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 1;
  }
  std::printf("replayed %zu seeds\n", replayed);
  return 0;
}
