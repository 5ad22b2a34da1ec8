/*
 * Runs the binary through spawn::run under the given limit and hands its CliError on unchanged, so
 * a timeout arrives as Spawn and a non-zero end as Exit.
 */
#include "app/tool/probe.h"

#include "app/tool/spawn.h"

namespace app::tool {

std::expected<std::string, CliError> probe(const std::filesystem::path& binary, std::chrono::milliseconds limit) {
  spawn::RunOptions options;
  options.limits.time_limit = limit;
  auto output = spawn::run(binary.string(), {"--version"}, options);
  if (!output) return std::unexpected(std::move(output.error()));
  return std::string(trim_white_space(output->stdout_text));
}

}  // namespace app::tool
