// Where a streamed reply goes: standard output in the command, a string in tests.
#pragma once

#include <cstdio>
#include <expected>
#include <string>
#include <string_view>

namespace tool::ask {

class Output {
 public:
  virtual ~Output() = default;
  // All of `bytes`, or the reason it could not be written.
  virtual std::expected<void, std::string> write(std::string_view bytes) = 0;
  // Pushes what was written through to the reader now; a failure here is not reported.
  virtual void flush() = 0;
};

// Writes reach the file's descriptor before write() returns; what the stream buffered
// before goes first.
class FileOutput final : public Output {
 public:
  explicit FileOutput(std::FILE* file) : file_(file) {}
  std::expected<void, std::string> write(std::string_view bytes) override;
  void flush() override;

 private:
  std::FILE* file_;
};

}  // namespace tool::ask
